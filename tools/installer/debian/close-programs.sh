# The suite's running programs, of every user, end as at the end of their
# session: each is asked (SIGTERM: it keeps what it holds, a sync is
# cancelled) and waited for; what still runs after the wait is ended.
close_running_programs() {
    answers=$(run_actions NCloseTSYWindows) || true
    asked=$(printf '%s\n' "$answers" | sed -n 's/^ASKED_TO_END=//p')
    ended=$(printf '%s\n' "$answers" | sed -n 's/^ENDED_AFTER_BOUND=//p')
    if [ -n "$asked" ]; then
        echo "corvana-tessaly: the suite's running programs were asked to end: $asked"
    fi
    if [ -n "$ended" ]; then
        echo "corvana-tessaly: ended, as they had not ended 10 seconds after they were asked: $ended"
    fi
}
