// Which processes may have a snapshot of the whole database. The others send their questions to the daemon, which
// tells them only what is theirs to know. Any thread may ask.
#pragma once

namespace quodra {

class Connection;
struct AuditToken;

// The daemon, a process outside the application sandbox, and one with the mapping entitlement.
bool _QDCurrentProcessMayMapDatabase();
bool _QDAuditTokenMayMapDatabase(const AuditToken* token);
bool _QDParlonConnectionMayMapDatabase(const Connection* connection);

// Each acts only if the configuration asks for it. The names are meant to be read in a backtrace.
void __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__();
void __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_IS_USING_INSECURE_SPI__();
void __QUODRA_IS_ABORTING_BECAUSE_THIS_PROCESS_MAY_NOT_MAP_THE_DATABASE__();

// The first and the last of those: for code that is about to need the database in this process.
void complainIfMayNotMapDatabase();

}  // namespace quodra
