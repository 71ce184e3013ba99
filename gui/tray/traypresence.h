#pragma once

class TolvaneMainWindow;

// The tray icon of the running application, fed by its GUI updater.
namespace traypresence {

// Shows the icon and makes it follow the updater's state; nothing where
// neither a display nor a session bus exists.
void attach(TolvaneMainWindow& controller);

} // namespace traypresence
