// The small dialog window: a 400x250 top-level window (never smaller) with the common
// background and the program icon; the caller sets its title, places its own widgets in it and
// destroys it. Not modal, not transient: the root window stays usable.
//
//   auto question = std::make_unique<MessageWindow>(*this);
//   question->title("Подтверждение");
//   tk::Widget text(*question, "ttk::label", "-text", "...");
//   ...
//   question.reset();  // closes it (the user may also close it through the window frame)
#pragma once

#include <memory>

#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class MessageWindow : public tk::Toplevel, public GeneralData {
 public:
  explicit MessageWindow(const tk::Widget& parent);

  std::unique_ptr<tk::Photo> icon;  // empty when data/icon.png could not be used
};

}  // namespace qs
