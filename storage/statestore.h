#pragma once

// Registers the states cache (through the database facade) as the store of
// the path states.
void install_database_state_store();
