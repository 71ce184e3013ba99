#pragma once

// The servers of the self-update and of the support reports, and the update
// key, as the configuration's properties name them ("updateserver",
// "updatepublickey", "supportserver"); the program's own values otherwise.
// Applied by the start-up thread before it sends reports or checks for an
// update.
void apply_server_settings();
