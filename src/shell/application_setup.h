// What the window program tells Qt and the desktop about itself before its first window opens.
#pragma once

class QApplication;

namespace tw::shell {

// The desktop file's name without ".desktop"; also the name of the program's icon in the icon theme.
inline constexpr char kDesktopFileName[] = "example.tallyweave.Tallyweave";

// Name, version, the desktop file that a desktop (a Wayland compositor above all) matches our windows
// to, and the application icon, which every window without an icon of its own then shows.
void SetUpApplication(QApplication& app);

}  // namespace tw::shell
