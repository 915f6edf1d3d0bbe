#include "shell/message_window.h"

namespace qs {

MessageWindow::MessageWindow(const tk::Widget& parent) : tk::Toplevel(parent), GeneralData() {
  configure("-background", kBackground);
  geometry("400x250");
  minsize(400, 250);
  try {
    auto photo = std::make_unique<tk::Photo>("data/icon.png");
    iconphoto(*photo);
    icon = std::move(photo);
  } catch (const tk::Error&) {
    // The toolkit's default icon stays; nothing to report.
  }
}

}  // namespace qs
