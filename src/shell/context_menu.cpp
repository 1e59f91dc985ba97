// What is left of the web view's own context menu: nothing outside text fields, the editing
// entries inside them.
#include "shell/context_menu.hpp"

namespace vorn::shell {

namespace {

bool editing_action(WebKitContextMenuAction a) {
    switch (a) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return true;
        default: return false;
    }
}

}  // namespace

bool filter_context_menu(WebKitContextMenu* menu, bool editable) {
    if (!editable || !menu) return true;
    // Walk a copy: removing items changes the menu's own list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool last_kept_separator = true;  // no separator at the top
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        bool sep = webkit_context_menu_item_is_separator(item);
        bool keep = sep ? !last_kept_separator : editing_action(webkit_context_menu_item_get_stock_action(item));
        if (keep)
            last_kept_separator = sep;
        else
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // Nor one at the bottom.
    if (guint n = webkit_context_menu_get_n_items(menu); n > 0) {
        WebKitContextMenuItem* tail = webkit_context_menu_get_item_at_position(menu, n - 1);
        if (webkit_context_menu_item_is_separator(tail)) webkit_context_menu_remove(menu, tail);
    }
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace vorn::shell
