#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "app/core/workbench/conversion_log.h"
#include "media/engine/engine.h"
#include "media/log.h"
#include "tests/support/fixtures.h"

namespace zorvex::app::test {
namespace {

TEST(LogRouterLines, Format) {
    ConversionLog log;
    log.AppendRouterLine(4021, llWarning, "Invalid frame dimensions 0x0.");
    log.AppendRouterLine(7, llInfo, "中文");
    EXPECT_EQ(log.Lines(), QStringList({"#4021.4: Invalid frame dimensions 0x0.", "#7.5: 中文"}));
}

// An engine's warning about an option, given while a task is configured on the
// main thread, reaches the conversion log through the log router; once
// detached, nothing more does.
TEST(LogRouterLines, OptionWarningsReachTheConversionLog) {
    zorvex::test::LoadConverterLibrariesOrFail();
    ConversionLog log;
    log.AttachRouter();
    TCustomFFmpeg engine;
    engine.Reset();
    engine.ParseOption("vcodce", "libx264");
    const QString line =
        "#" + QString::number(CurrentThreadId()) + ".4: Unrecognized option 'vcodce' ignored";
    EXPECT_TRUE(log.Lines().contains(line)) << log.Lines().join('\n').toStdString();
    log.DetachRouter();
    const qsizetype lines = log.Lines().size();
    engine.ParseOption("vcodce", "libx264");
    EXPECT_EQ(log.Lines().size(), lines);
}

// The log is not on screen: a chatty batch drops its oldest lines.
TEST(ConversionLogLines, KeepsTheNewestLines) {
    ConversionLog log;
    QStringList seen;
    QObject::connect(&log, &ConversionLog::Appended, [&](const QString& line) { seen << line; });
    for (int i = 0; i <= ConversionLog::kMaxLines; ++i) log.Append(QString::number(i));
    EXPECT_EQ(log.Lines().size(), ConversionLog::kMaxLines);
    EXPECT_EQ(log.Lines().first(), "1");
    EXPECT_EQ(seen.size(), ConversionLog::kMaxLines + 1);
    log.AppendFramed("x");
    EXPECT_EQ(log.Lines().mid(log.Lines().size() - 3), QStringList({"", "x", ""}));
}

}  // namespace
}  // namespace zorvex::app::test
