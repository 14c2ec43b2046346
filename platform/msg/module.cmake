# Window records, thread-bound message queues, send and post across threads,
# timers, atoms, registered messages, modal loops and hidden windows.
set(MODULE_SOURCES
  windows.cpp
  queue.cpp
  atoms.cpp
  modal_loop.cpp
  hidden_window.cpp
)
set(MODULE_LINKS)
