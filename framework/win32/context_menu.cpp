// The runtime's own context menu kept to the menu rule (desktop::keeps_menu_entry), as GTK's is.

#include <vector>

#include "framework/desktop/context_menu.h"
#include "framework/win32/engine_events.h"
#include "framework/win32/web_window.h"

namespace fw::win32 {
namespace {

COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_of(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  item->get_Kind(&kind);
  return kind;
}

ComPtr<ICoreWebView2ContextMenuItem> item_at(ICoreWebView2ContextMenuItemCollection* items,
                                             UINT32 index) {
  ComPtr<ICoreWebView2ContextMenuItem> item;
  if (FAILED(items->GetValueAtIndex(index, item.put()))) item.reset();
  return item;
}

UINT32 count_of(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return 0;
  return count;
}

void tidy_separators(ICoreWebView2ContextMenuItemCollection* items) {
  std::vector<bool> separators;
  for (UINT32 i = 0, count = count_of(items); i < count; ++i) {
    const auto item = item_at(items, i);
    separators.push_back(item &&
                         kind_of(item.get()) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR);
  }
  const auto extra = desktop::extra_separators(separators);
  for (auto i = extra.rbegin(); i != extra.rend(); ++i)
    items->RemoveValueAtIndex(static_cast<UINT32>(*i));
}

// Takes out what the menu rule refuses, in submenus too, and a submenu left with nothing in it.
// Whether the menu had items and has none now.
bool keep_to_rule(ICoreWebView2ContextMenuItemCollection* items, bool devtools) {
  const UINT32 count = count_of(items);
  for (UINT32 i = count; i-- > 0;) {
    const auto item = item_at(items, i);
    if (!item) continue;
    CoTaskString name;
    item->get_Name(name.put());
    bool keep = desktop::keeps_menu_entry(menu_entry_of(name.view()), devtools);
    if (keep && kind_of(item.get()) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
      ComPtr<ICoreWebView2ContextMenuItemCollection> children;
      if (SUCCEEDED(item->get_Children(children.put())) && children) {
        keep = !keep_to_rule(children.get(), devtools);
      }
    }
    if (!keep) items->RemoveValueAtIndex(i);
  }
  tidy_separators(items);
  return count > 0 && count_of(items) == 0;
}

}  // namespace

// The runtime's own menu, with the items the rule refuses taken out; one left empty is not
// shown at all.
HRESULT WebWindow::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
  if (keep_to_rule(items.get(), definition_.devtools.value_or(false))) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace fw::win32
