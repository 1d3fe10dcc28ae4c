/*
 * Tracks the format chooser's state: one selected index per tab (-1 for none), the active tab, and
 * the caller's format id, which it writes through a reference. SelectItem is the one path that
 * changes a selection and the format id, and it fires OnChanged. The click and "下一步" handlers only
 * test the stored selection and report a missing one through OnMessage.
 */
#include "app/core/formats/chooser_controller.h"

#include "app/core/formats/format_catalogue.h"
#include "app/core/formats/format_settings.h"

namespace zorvex::app {

FormatChooserController::FormatChooserController(int& formatId) : formatId_(formatId) {
    selected_.fill(-1);
    // Fill order: computers, devices, audio, efficient formats, then the first
    // tab, so the last selection made is the first tab's item 0.
    for (int page : {2, 1, 3, 4, 0}) {
        // A tab whose first entry is audio-only keeps its -1 from the fill above.
        if (!CatalogueTabs()[page].entries.front()->audioOnly) SelectItem(page, 0);
    }
}

void FormatChooserController::BeginShow() {
    chooserResult_ = "1";
}

void FormatChooserController::SelectItem(int page, int index) {
    if (page < 0 || page >= kPageCount) return;
    const CatalogueTab& tab = CatalogueTabs()[page];
    if (index < 0 || index >= static_cast<int>(tab.entries.size())) {
        // An out-of-range index clears the selection but leaves formatId_ unchanged.
        selected_[page] = -1;
    } else {
        selected_[page] = index;
        // Example: idBase 100 and index 3 give 103.
        formatId_ = tab.idBase + index;
    }
    if (OnChanged) OnChanged();
}

void FormatChooserController::SwitchPage(int page) {
    if (page < 0 || page >= kPageCount) return;
    activePage_ = page;
    SelectItem(page, 0);
}

bool FormatChooserController::ClickList(int page) {
    if (selected_[page] >= 0) return true;
    Message();
    return false;
}

bool FormatChooserController::DoubleClickList(int page) {
    if (selected_[page] >= 0) return Next();
    Message();
    return false;
}

bool FormatChooserController::Next() {
    // Only the active tab's selection counts here.
    if (selected_[activePage_] >= 0) return true;
    Message();
    return false;
}

void FormatChooserController::Cancel() {
    chooserResult_ = "2";
}

void FormatChooserController::Message() {
    if (OnMessage) OnMessage(kPromptCaption, kSelectMessage);
}

}  // namespace zorvex::app
