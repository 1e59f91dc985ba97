#pragma once
#include <webkit2/webkit2.h>

namespace vorn::shell {

// The context-menu rule: true refuses the menu (shown nowhere but in a text field); in a text
// field (`editable`) only the editing entries stay, and a menu left empty is refused too.
bool filter_context_menu(WebKitContextMenu* menu, bool editable);

}  // namespace vorn::shell
