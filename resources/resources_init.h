#pragma once

// Registers the program's Qt resources. Safe to call more than once.
void init_ruved_resources();
