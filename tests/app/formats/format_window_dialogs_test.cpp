// The format windows behind the main window's add commands.
#include "app/ui/format_window_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>

#include "tests/app/formats/ui_test_support.h"
#include "tests/support/duration_reader_fake.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app {
namespace {

// Test fixture that wires the dialogs to an in-memory settings store, a recording shell and a fake
// reader reporting 120'000'000 as the source duration.
struct Dialogs {
    // The comma expression calls App() for its side effect and passes nullptr as the parent. store
    // and shell are declared before dialogs, so both exist before they are handed to it.
    Dialogs()
        : dialogs((App(), nullptr), store, shell,
                  std::make_unique<FakeDurationReader>(120'000'000)) {
        // A no-op presenter drops every message, so these tests never inspect any.
        dialogs.Windows().SetMessagePresenter([](QWidget*, const QString&, const QString&) {});
    }
    MemorySettingsStore store;
    RecordingShell shell;
    FormatWindowDialogs dialogs;
};

// Picks a format in the chooser and confirms its defaults.
std::unique_ptr<ModalScript> ChooseAndConfirm(FormatWindows& w, int page, int row,
                                              bool* cutEnabled) {
    // The script is returned on the heap so the caller keeps it alive while the modal ChooseFormat
    // call runs its steps. page, row and cutEnabled are copied into the lambdas because this
    // function has returned by the time they run.
    auto script = std::make_unique<ModalScript>();
    script->Then([&] { return w.Chooser().isVisible(); },
                 [&, page, row] {
                     w.Chooser().Tabs()->setCurrentIndex(page);
                     w.Chooser().List(page)->setCurrentRow(row);
                     w.Chooser().NextButton()->click();
                 });
    // This step records whether the cut checkbox is enabled, which depends on the single-file flag
    // given to ChooseFormat, then accepts the defaults.
    script->Then([&] { return w.Settings().isVisible(); },
                 [&, cutEnabled] {
                     if (cutEnabled) *cutEnabled = w.Settings().CutBox()->isEnabled();
                     w.Settings().OkButton()->click();
                 });
    // The script is started before the modal call so its steps can act once the windows appear.
    script->Start();
    return script;
}

TEST(FormatWindowDialogs, SingleFileAddGetsTheConfirmedSettings) {
    Dialogs d;
    d.dialogs.ResetPendingSettings();
    d.dialogs.SetSourceFile("/v/clip.avi");
    bool cutEnabled = false;
    auto script = ChooseAndConfirm(d.dialogs.Windows(), 2, 3, &cutEnabled);  // Sony PSP
    // true takes the single-file path. The call returns true only once both windows are confirmed.
    ASSERT_TRUE(d.dialogs.ChooseFormat(true, "/out"));
    EXPECT_FALSE(script->failed);
    EXPECT_TRUE(cutEnabled);
    // Page 2, row 3 maps to format id 4. Its proposed output keeps the source base name "clip" in
    // the given directory with an .mp4 extension.
    EXPECT_EQ(d.dialogs.FormatId(), 4);
    EXPECT_EQ(d.dialogs.ProposedOutputFile(), "/out/clip.mp4");
    EXPECT_EQ(d.dialogs.Settings().FmtExtTag, ".psp.mp4");

    TInputOptions input;
    InitInputOptions(input);
    d.dialogs.ApplyInputSettings(input, true);
    EXPECT_EQ(input.StartTime, NoPtsValue);
    TOutputOptions output;
    InitOutputOptions(output);
    d.dialogs.ApplyOutputSettings(output, true);
    EXPECT_EQ(output.VideoCodec, "mpeg4");
    EXPECT_EQ(output.FrameSize, "320*240 (PSP所有固件版本适用)");
    EXPECT_EQ(output.AudioSampleRate, 24000);
    EXPECT_EQ(output.StartTime, 0);

    // The next add starts from reset settings but the chooser keeps format 4.
    d.dialogs.ResetPendingSettings();
    // Resetting clears the output file but keeps the source path set earlier and the chooser's
    // format id.
    EXPECT_EQ(d.dialogs.Settings().FmtOutputFile, "");
    EXPECT_EQ(d.dialogs.Settings().FmtSourceFile, "/v/clip.avi");
    EXPECT_EQ(d.dialogs.FormatId(), 4);
}

TEST(FormatWindowDialogs, SeveralFilesGetNoCutRange) {
    Dialogs d;
    d.dialogs.ResetPendingSettings();
    d.dialogs.SetSourceFile("/v/b.avi");
    bool cutEnabled = true;
    auto script = ChooseAndConfirm(d.dialogs.Windows(), 3, 0, &cutEnabled);  // MP3
    // false takes the several-files path. There the cut checkbox is disabled, and the output keeps
    // NoPtsValue as its start time.
    ASSERT_TRUE(d.dialogs.ChooseFormat(false, "/out"));
    EXPECT_FALSE(cutEnabled);
    TOutputOptions output;
    InitOutputOptions(output);
    d.dialogs.ApplyOutputSettings(output, false);
    EXPECT_TRUE(output.DisableVideo);
    EXPECT_EQ(output.StartTime, NoPtsValue);
    EXPECT_EQ(output.AudioCodec, "libmp3lame");
}

TEST(FormatWindowDialogs, CancelledChooserAddsNothing) {
    Dialogs d;
    FormatWindows& w = d.dialogs.Windows();
    // The only step cancels the chooser as soon as it is shown, so ChooseFormat returns false.
    ModalScript script;
    script.Then([&] { return w.Chooser().isVisible(); },
                [&] { w.Chooser().CancelButton()->click(); });
    script.Start();
    EXPECT_FALSE(d.dialogs.ChooseFormat(true, "/out"));
    // "2" is the chooser's cancel result, the same value Run returns when the chooser is
    // cancelled; a confirm gives "1".
    EXPECT_EQ(w.ChooserResult(), "2");
}

}  // namespace
}  // namespace zorvex::app
