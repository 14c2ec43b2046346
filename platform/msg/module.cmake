# Window records, thread-bound message queues, send and post across threads,
# timers, atoms, registered messages, modal loops, hidden windows and the
# session bus that carries registered broadcasts to the session's other
# processes.
set(MODULE_SOURCES
  windows.cpp
  queue.cpp
  atoms.cpp
  modal_loop.cpp
  hidden_window.cpp
  session_bus.cpp
)
set(MODULE_LINKS)
