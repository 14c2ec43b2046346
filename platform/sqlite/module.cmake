# SQLite beside the suite's databases: a database's write-ahead log folded
# back into its file on a thread of its own.
set(MODULE_SOURCES
  background_checkpoint.cpp
)
set(MODULE_LINKS PkgConfig::SQLITE3)
