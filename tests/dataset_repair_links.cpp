// The repair of the persons' derived values (back references, parent-link
// bits, marriage counts): with every person's derived values wiped, it gives
// back the bytes the import wrote, whether what the records give is sorted
// in memory or spilled in runs to the temporary directory and merged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dataset/dataset.h"
#include "dataset/records.h"
#include "dataset/repair.h"
#include "dataset/spill.h"
#include "engine/recordfile.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_generator.h"
#include "tests/support/export_scratch.h"

namespace {

// The parent-link bit and the marriage count's four bits of PersonFlags.
const uint16_t DerivedFlags = 0x10 | 0x0F00;

// Clears the four back references, the parent-link bit and the marriage
// count of every live person of the data set in dir.
void WipeDerivedValues(const std::string& dir) {
    std::string path = dir + "/PERSONS.DTA";
    std::string bytes = FixtureReadFile(path);
    for (size_t at = sizeof(PersonRecord); at + sizeof(PersonRecord) <= bytes.size(); at += sizeof(PersonRecord)) {
        PersonRecord p;
        std::memcpy(&p, bytes.data() + at, sizeof p);
        if (Get32(p.Status) != 0) continue;
        Set32(p.ChristeningRef, 0);
        Set32(p.ImmigrationRef, 0);
        Set32(p.ProbateRef, 0);
        Set32(p.BurialRef, 0);
        Set16(p.PersonFlags, (int16_t)(Get16(p.PersonFlags) & ~DerivedFlags));
        std::memcpy(&bytes[at], &p, sizeof p);
    }
    FixtureWriteFile(path, bytes);
}

int32_t Repair(const ScratchDir& dir) {
    InitEngine();
    OperationOk = true;
    OpenDataFiles(dir.Dos);
    EXPECT_TRUE(OperationOk);
    int32_t changed = RepairPersonLinks();
    CloseDataFiles();
    return changed;
}

TEST(RepairPersonLinks, GivesBackTheDerivedValuesInMemoryAndThroughSpilledRuns) {
    ScratchDir sound;
    GenerateDataSet(sound.Host, 400, 17);
    std::string before = FixtureReadFile(sound.File("PERSONS.DTA"));
    ASSERT_EQ(Repair(sound), 0) << "a sound data set needs no mending";
    ASSERT_EQ(FixtureReadFile(sound.File("PERSONS.DTA")), before);

    int32_t mended = -2;
    for (size_t budget : {(size_t)0, (size_t)300, (size_t)5000}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        ScratchDir work;
        std::filesystem::copy(sound.Host, work.Host, std::filesystem::copy_options::recursive |
                                                         std::filesystem::copy_options::overwrite_existing);
        WipeDerivedValues(work.Host);
        ASSERT_NE(FixtureReadFile(work.File("PERSONS.DTA")), before);
        SetSpillBudget(budget);
        int32_t changed = Repair(work);
        SetSpillBudget(0);
        EXPECT_GT(changed, 100);
        if (mended != -2) {
            EXPECT_EQ(changed, mended);
        }
        mended = changed;
        EXPECT_TRUE(FixtureReadFile(work.File("PERSONS.DTA")) == before) << "the mended persons differ";
    }
}

}  // namespace
