// Every input the fuzzers found a fault with is kept in fuzz/regressions/
// TARGET/ and replayed here through the very body of its fuzz target, under
// the sanitizers of the test build.
#include "fuzz/entries/FuzzEntries.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

// folder names both the directory of kept inputs and the test instance, so it may hold just
// letters, digits and underscores, as GoogleTest demands of parameter names.
struct Target {
    const char* folder;
    void (*entry)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"mft_record", fuzz::FuzzMftRecord}, {"index_block", fuzz::FuzzIndexBlock},
    {"data_runs", fuzz::FuzzDataRuns},   {"disk_head", fuzz::FuzzDiskHead},
    {"ntfs_image", fuzz::FuzzNtfsImage}, {"scan_record", fuzz::FuzzScanRecord},
};

QStringList inputsOf(const char* folder)
{
    QDir dir(sourceDir() + QStringLiteral("/fuzz/regressions/") + QLatin1String(folder));
    QStringList files;
    // Sorted by name, so replays run in a fixed order. A folder that is absent or empty gives an
    // empty list, and its test then passes without running anything.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

class KeptInputs : public ::testing::TestWithParam<Target> {};

TEST_P(KeptInputs, RunThroughTheirTarget)
{
    for (const QString& path : inputsOf(GetParam().folder)) {
        // Puts the file's path into a failed assertion's message, as one test covers the whole
        // folder.
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptInputs, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.folder); });

TEST(KeptInputs, EveryTargetRunsOnEmptyAndTinyInputs)
{
    const uint8_t bytes[] = {0xFF, 0x00, 0x41};
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.folder);
        // Length 0 comes with a valid pointer, so this tests the handling of the size alone; the
        // next call passes all 3 bytes, too few for a full header.
        target.entry(bytes, 0);
        target.entry(bytes, sizeof bytes);
    }
}

} // namespace
} // namespace vexlo::test
