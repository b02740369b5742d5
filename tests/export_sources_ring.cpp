// A damaged source chain that runs in a ring: the citations are the ones a
// walk round and round the ring takes, up to the table's size, and the walk
// reads each record of the ring a bounded number of times however often
// the table's size makes it go round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/recordfile.h"
#include "export/export_internal.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/export_run.h"

namespace {

enum { Ring = 1000, Persons = 200 };

struct RingCase {
    const char* Name;
    std::vector<int> Cited;   // places in the ring (0 .. Ring-1) with a text
    int Tail;                 // records before the ring is entered
};

int64_t Reads() {
    ReadCacheCounts c = ReadCacheStats();
    return c.Hits + c.BlockReads;
}

TEST(ExportSourceRing, CitationsRepeatRoundTheRingAndReadsStayLinear) {
    const RingCase cases[] = {
        {"no text", {}, 0},
        {"one text", {0}, 0},
        {"one text far in", {737}, 0},
        {"three texts", {3, 400, 999}, 0},
        {"tail before the ring", {10, 20}, 5},
    };
    for (const RingCase& c : cases) {
        FixtureDataSet ds;
        // Tail records first, then the ring records 1+Tail .. Tail+Ring.
        std::vector<RecordNumber> tail, ring;
        for (int k = 0; k < c.Tail; k++) {
            DeathRecord d = FixtureDataSet::NewDeath(0);
            SetText(d.Source.SourceText, 60, "Tail " + std::to_string(k));
            d.Source.SourceTopic = 8;
            tail.push_back(ds.AddRaw(FileDeaths, &d));
        }
        for (int k = 0; k < Ring; k++) {
            DeathRecord d = FixtureDataSet::NewDeath(0);
            for (int at : c.Cited)
                if (at == k) {
                    SetText(d.Source.SourceText, 60, "Cite " + std::to_string(k));
                    d.Source.SourceTopic = (uint8_t)(1 + k % 8);
                }
            ring.push_back(ds.AddRaw(FileDeaths, &d));
        }
        for (int k = 0; k < c.Tail; k++) {
            DeathRecord d;
            ds.ReadRaw(FileDeaths, tail[(size_t)k], &d);
            Set32(d.ChainLink, k + 1 < c.Tail ? tail[(size_t)k + 1] : ring[0]);
            ds.WriteRaw(FileDeaths, tail[(size_t)k], &d);
        }
        for (int k = 0; k < Ring; k++) {
            DeathRecord d;
            ds.ReadRaw(FileDeaths, ring[(size_t)k], &d);
            Set32(d.ChainLink, ring[(size_t)((k + 1) % Ring)]);
            ds.WriteRaw(FileDeaths, ring[(size_t)k], &d);
        }
        ds.BuildIndexes = false;
        ds.Close();

        WithDataSet(ds.Path, [&] {
            int64_t most = 0;
            for (int p = 0; p < Persons; p++) {
                // Each person enters at another place: the tail's start, or
                // a record of the ring.
                int entry = c.Tail > 0 ? -1 : (p * 37) % Ring;
                RecordNumber first = entry < 0 ? tail[0] : ring[(size_t)entry];
                int64_t before = Reads();
                LoadSources(first);
                int64_t cost = Reads() - before;
                if (cost > most) most = cost;

                // What a walk round the ring takes: the tail's texts, then
                // the ring's texts in ring order from the entry, again and
                // again, until the table is full.
                std::vector<std::string> want;
                for (int k = 0; k < c.Tail && (int)want.size() < MaxSources; k++)
                    want.push_back("Tail " + std::to_string(k));
                int start = entry < 0 ? 0 : entry;
                if (!c.Cited.empty())
                    for (int step = 0; (int)want.size() < MaxSources; step++) {
                        int k = (start + step) % Ring;
                        for (int at : c.Cited)
                            if (at == k) want.push_back("Cite " + std::to_string(k));
                    }
                ASSERT_EQ(Export.SourceCount, (int)want.size()) << c.Name << ", person " << p;
                for (int s = 1; s <= Export.SourceCount; s++) {
                    EXPECT_EQ(Export.SourceTable[s].Text, want[(size_t)s - 1]) << c.Name << ", slot " << s;
                    bool tailSlot = Export.SourceTable[s].Text.compare(0, 5, "Tail ") == 0;
                    int at = tailSlot ? 0 : std::stoi(Export.SourceTable[s].Text.substr(5));
                    EXPECT_EQ(Export.SourceTable[s].Topic, tailSlot ? 8 : 1 + at % 8) << c.Name << ", slot " << s;
                    EXPECT_EQ(Export.SourceTable[s].Record,
                              tailSlot ? tail[(size_t)std::stoi(Export.SourceTable[s].Text.substr(5))] : ring[(size_t)at])
                        << c.Name << ", slot " << s;
                }
                for (int t = 1; t <= SourceTopics; t++) {
                    bool present = false;
                    for (int s = 1; s <= Export.SourceCount; s++) present = present || Export.SourceTable[s].Topic == t;
                    EXPECT_EQ(HasSources(t), present) << c.Name << ", topic " << t;
                }
            }
            // Round the ring a few times at most, not once per citation.
            EXPECT_LE(most, 4 * (Ring + c.Tail)) << c.Name;
        });
    }
}

}  // namespace
