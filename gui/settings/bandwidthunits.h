#pragma once

// The bandwidth page shows whole KB/s (1 KB = 1024 bytes); the record holds
// an on flag and bytes per second.
namespace bandwidthunits {

// What the page shows for a stored limit: bytes / 1024 rounded down, 0 when
// the limit is off (0 unchecks the box).
int to_kilobytes(bool limited, double bytesPerSecond);

// Writes what the page reports: a non-zero value turns the limit on at
// value × 1024; 0 turns it off and keeps the stored value.
void apply_kilobytes(int kilobytes, bool& limited, double& bytesPerSecond);

} // namespace bandwidthunits
