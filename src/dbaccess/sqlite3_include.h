// The SQLCipher build of sqlite3.h. Debian ships it as <sqlcipher/sqlite3.h>;
// a cross-built amalgamation may provide it as plain <sqlite3.h>, which the
// build announces with QV_SQLCIPHER_PLAIN_HEADER. SQLITE_HAS_CODEC makes the
// header declare sqlite3_key and sqlite3_rekey.
#pragma once

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif

#if defined(QV_SQLCIPHER_PLAIN_HEADER)
#include <sqlite3.h>
#else
#include <sqlcipher/sqlite3.h>
#endif
