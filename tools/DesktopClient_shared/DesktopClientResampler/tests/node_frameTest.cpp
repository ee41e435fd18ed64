/*
 * Checks the behaviour that the nodes share: when a result may be handed out, how transformations
 * chain, how results are cached, and how work is split over threads. Two small node classes stand
 * in for real algorithms and count or record the calls their base classes make. For a threaded
 * node, prepare supplies the state and z range, structure_in_parallel runs once per slab, and
 * assemble turns the state into the container that is kept. Failures are provoked at these steps
 * to show that nothing is cached and a later request starts again.
 */
#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientResampler/caching_algorithm.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"
#include "DesktopClientResampler/threaded_algorithm.h"

namespace resample3d {
namespace {

using namespace testing;

boost::shared_ptr<image_stack<float>> small_image() {
    return float_image(regular_system({0, 1, 2}, {0, 1, 2}, {0, 1, 2}),
                       [](double x, double, double) { return static_cast<float>(x); });
}

TEST(AlgorithmResult, RefusesAnyPendingTransformationButRawResultStillWorks) {
    const auto data = small_image();
    const auto node = imported(data);
    EXPECT_EQ(node->result(), data);

    // The refusal has no tolerance: even 1e-300 in a single matrix element counts as a pending
    // transformation. raw_result skips that check and passes on the very container that was
    // imported.
    const double perturbations[] = {1e-300, 1e-12, 0.5, -1};
    for (double e : perturbations) {
        transformation_matrix m;
        m(1, 2) = e;
        const auto rotated = boost::make_shared<rotation<image_stack<float>>>(node, m);
        try {
            rotated->result();
            ADD_FAILURE() << "no exception for perturbation " << e;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "algorithm::result There are still pending transformations, hence no "
                         "result available at this point");
        }
        EXPECT_EQ(rotated->raw_result(), data);
    }
}

TEST(Rotation, ChainReportsInnerMatrixTimesOuterMatrix) {
    const transformation_matrix m1 =
        matrix_from_rows({{0, 1, 0, 5}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const transformation_matrix m2 =
        matrix_from_rows({{2, 0, 0, 0}, {0, 1, 0, 3}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const auto inner =
        boost::make_shared<rotation<image_stack<float>>>(imported(small_image()), m1);
    const auto outer = boost::make_shared<rotation<image_stack<float>>>(inner, m2);

    transformation_matrix expected = m2;
    expected.pre_multiply(m1);  // m1 * m2
    transformation_matrix wrong = m1;
    wrong.pre_multiply(m2);  // m2 * m1
    // Makes sure the two matrices do not commute, as otherwise either order would pass. Here m1 *
    // m2 has the translation (8, 0, 0) and m2 * m1 has (10, 3, 0).
    ASSERT_FALSE(expected == wrong);
    EXPECT_TRUE(outer->transformation() == expected);
}

// Counts its evaluations and fails on request.
class counting_node : public caching_algorithm<image_stack<float>> {
public:
    int evaluations = 0;
    bool fail = false;
    transformation_matrix transformation() const override { return {}; }

protected:
    boost::shared_ptr<image_stack<float>> structure_once() override {
        // Counted before the possible throw, so failed evaluations are included.
        ++evaluations;
        if (fail) {
            throw std::runtime_error("counting_node failed");
        }
        return small_image();
    }
};

TEST(CachingAlgorithm, ComputesOnceAndReturnsTheSameContainer) {
    counting_node node;
    // Both requests return the same pointer, and the counter shows that the second did not
    // evaluate again.
    const auto first = node.raw_result();
    const auto second = node.raw_result();
    EXPECT_EQ(first, second);
    EXPECT_EQ(node.evaluations, 1);
}

TEST(CachingAlgorithm, FailedEvaluationCachesNothingAndIsRetried) {
    counting_node node;
    node.fail = true;
    EXPECT_THROW(node.raw_result(), std::runtime_error);
    node.fail = false;
    EXPECT_TRUE(node.raw_result());
    // One failed and one successful evaluation: the failure left nothing behind that the second
    // request could have returned.
    EXPECT_EQ(node.evaluations, 2);
}

// The lock covers slabs and threads, which the workers write concurrently. assembled is changed
// without it and so relies on assemble not overlapping with another call.
struct split_record {
    std::mutex lock;
    std::vector<std::pair<unsigned, unsigned>> slabs;
    std::set<std::thread::id> threads;
    int assembled = 0;
};

// A threaded node that records the slabs it is given and can fail in one of them.
class recording_node
    : public threaded_algorithm<image_stack<bool>, boost::shared_ptr<image_stack<bool>>> {
public:
    recording_node(unsigned from, unsigned to) : from_(from), to_(to) {}
    split_record record;
    // Compared with the first slice of a slab; -1 matches none. To cause a failure it must equal
    // the start of a slab that is not empty.
    int failing_slab_first = -1;
    transformation_matrix transformation() const override { return {}; }

protected:
    prepared_work<boost::shared_ptr<image_stack<bool>>> prepare() override {
        prepared_work<boost::shared_ptr<image_stack<bool>>> work;
        // The mask is 2 x 2 x 2 whatever the z range, which is fine because the workers only
        // record their range and touch no voxel.
        work.state = mask_image(regular_system({0, 1, 1}, {0, 1, 1}, {0, 1, 1}),
                                [](double, double, double) { return false; });
        work.from = from_;
        work.to = to_;
        return work;
    }
    void structure_in_parallel(std::uint32_t from, std::uint32_t to,
                               boost::shared_ptr<image_stack<bool>>) const override {
        // The hook is const while the record has to change. The cast is valid because the tests
        // create their nodes as non-const objects.
        auto& r = const_cast<split_record&>(record);
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.slabs.emplace_back(from, to);
            r.threads.insert(std::this_thread::get_id());
        }
        // The slab is recorded before the throw, so a failing one still shows up in the record.
        // The lock is already released here.
        if (static_cast<int>(from) == failing_slab_first && from < to) {
            throw std::out_of_range("worker failed");
        }
    }
    boost::shared_ptr<image_stack<bool>> assemble(
        boost::shared_ptr<image_stack<bool>> state) const override {
        ++const_cast<split_record&>(record).assembled;
        return state;
    }

private:
    unsigned from_, to_;
};

struct split_case {
    unsigned processors;
    unsigned from, to;
    std::vector<std::pair<unsigned, unsigned>> slabs;
};

void PrintTo(const split_case& c, std::ostream* os) {
    *os << c.processors << " processors, [" << c.from << ", " << c.to << ")";
}

class ThreadedSplit : public ::testing::TestWithParam<split_case> {};

TEST_P(ThreadedSplit, CutsTheZRangeIntoContiguousSlabsOneThreadEach) {
    const split_case& c = GetParam();
    thread_split::processor_count_override processors(c.processors);
    recording_node node(c.from, c.to);
    node.raw_result();
    auto got = node.record.slabs;
    // Workers record in whatever order they happen to run, so the slabs are sorted before
    // comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.slabs);
    // As many distinct threads as slabs, none of them the caller, which does no slab work even
    // when there is only one slab.
    EXPECT_EQ(node.record.threads.size(), c.slabs.size());
    EXPECT_EQ(node.record.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(node.record.assembled, 1);
}

// One processor is left out, but at least one worker remains. With 5 processors, 10 slices over 4
// workers give 2 each and a remainder of 2, which goes to the first slabs: 3, 3, 2, 2. Two slices
// leave the last two slabs empty at [4, 4). An empty range starts no worker at all, yet assemble
// still runs once.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadedSplit,
                         ::testing::Values(split_case{5, 0, 10, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
                                           split_case{5, 2, 4, {{2, 3}, {3, 4}, {4, 4}, {4, 4}}},
                                           split_case{1, 0, 3, {{0, 3}}},
                                           split_case{2, 7, 9, {{7, 9}}}, split_case{8, 4, 4, {}}));

TEST(ThreadedAlgorithm, InvertedRangeIsALogicErrorAndNothingIsCached) {
    recording_node node(5, 3);
    try {
        node.raw_result();
        FAIL();
    } catch (const std::logic_error& error) {
        // Other exceptions also derive from std::logic_error, std::out_of_range among them, so the
        // text is what identifies this one.
        EXPECT_STREQ(error.what(),
                     "threaded_algorithm::structure_once Cannot parallelize from 5 to 3 - second "
                     "must be larger");
    }
    EXPECT_TRUE(node.record.slabs.empty());
    EXPECT_EQ(node.record.assembled, 0);
}

TEST(ThreadedAlgorithm, WorkerExceptionReachesTheCallerAfterAllWorkersAndCachesNothing) {
    thread_split::processor_count_override processors(5);
    recording_node node(0, 10);
    // Five processors cut [0, 10) at 3, 6 and 8, so the second slab, [3, 6), is the one that
    // fails.
    node.failing_slab_first = 3;
    EXPECT_THROW(node.raw_result(), std::out_of_range);
    // All four slabs were recorded although one threw: the failure did not stop the others, and
    // assemble was skipped.
    EXPECT_EQ(node.record.slabs.size(), 4u);
    EXPECT_EQ(node.record.assembled, 0);

    node.failing_slab_first = -1;
    EXPECT_TRUE(node.raw_result());
    EXPECT_EQ(node.record.assembled, 1);
    // The retry ran all four slabs again, not just the failed one, which brings the record to 4 +
    // 4 entries.
    EXPECT_EQ(node.record.slabs.size(), 8u);
}

}  // namespace
}  // namespace resample3d
