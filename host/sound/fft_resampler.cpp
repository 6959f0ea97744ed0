/*
 * Buffers interleaved stereo input and turns it into output eight overlapping blocks at a time.
 * The converting calls append to one input queue and run a group whenever eight blocks' spans are
 * held. The finishing calls pad with silence, run what is left, cut the output at the owed length
 * and restore the starting state. All block positions are absolute input frames, and the queue's
 * base index maps them to its storage. Float and 16-bit output share this path and differ only in
 * the last step.
 */
#include "host/sound/fft_resampler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "host/sound/fft_resampler_parts.h"

namespace host {

using namespace fft;

struct FftResampler::Buffers {
    // Left as allocated: a group writes every point before it reads it.
    std::unique_ptr<Point[]> a, b;
    std::vector<float> silence;  // a block's stereo frames of silence, for lanes with no block
};

std::unique_ptr<FftResampler> FftResampler::Make(uint32_t inputRate, uint32_t outputRate,
                                                 bool plain) {
    if (inputRate == 0 || outputRate == 0) return nullptr;
    // Plans are kept: a run makes a converter for every voice it writes apart.
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Plan>> plans;
    std::shared_ptr<const Plan> plan;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A null plan is kept too, so a ratio that cannot be converted is worked out only once.
        // The lock is held during the design, so a second caller for the same rates waits for the
        // plan.
        auto [at, fresh] = plans.try_emplace({inputRate, outputRate});
        if (fresh) at->second = MakePlan(inputRate, outputRate);
        plan = at->second;
    }
    if (!plan) return nullptr;
    return std::unique_ptr<FftResampler>(new FftResampler(std::move(plan), plain));
}

FftResampler::FftResampler(std::shared_ptr<const Plan> plan, bool plain)
    : plan_(std::move(plan)),
      vector_(pc::HostCpu().avx2 && !plain),
      buffers_(std::make_unique<Buffers>()) {
    // The stages swap the two buffers and the result may end in either, so both must hold the
    // longer transform: 5120 points for 30,870 to 44,100 Hz, where the input's is 3584.
    const size_t points =
        static_cast<size_t>(std::max(plan_->shape.inputPoints, plan_->shape.outputPoints));
    buffers_->a.reset(new Point[points]);
    buffers_->b.reset(new Point[points]);
    buffers_->silence.assign(static_cast<size_t>(plan_->shape.inputPoints) * 2, 0.0f);
    const Shape& s = plan_->shape;
    groupOutput_.reset(new float[static_cast<size_t>(kLanes) * (s.hop / s.down * s.up) * 2]);
    // The queue starts with lead frames of silence at negative positions, so block 0 finds its
    // run-up like any other block.
    inputBase_ = -s.lead;
    input_.assign(static_cast<size_t>(s.lead) * 2, 0.0f);
}

FftResampler::~FftResampler() = default;

void FftResampler::RunGroup(int blocks, int64_t owed, const Take* take,
                            const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    // Each lane reads its block's frames; lanes past the last block read a block of silence.
    // All lanes step alike, so one index serves them all and the loads need no pointer updates.
    const float* from[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const int64_t start = (nextBlock_ + lane) * s.hop - s.lead - inputBase_;
        from[lane] = lane < blocks ? input_.data() + 2 * start : buffers_->silence.data();
    }
    Point* a = buffers_->a.get();
    // The points before first are spoilt by the transform's wrap-around and are skipped. At 10/7,
    // lead 98 and hop 3388 give first 140 and count 4840, out of 5120 points.
    const int first = s.lead / s.down * s.up, count = s.hop / s.down * s.up;
    float* to[kLanes];
    int16_t* toSixteen[kLanes];
    if (takeSixteen && !groupSixteen_) {
        groupSixteen_.reset(new int16_t[static_cast<size_t>(kLanes) * count * 2]);
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        const bool kept = lane < blocks;
        // Lanes are laid end to end in block order, so a group's output is one continuous run and
        // can be cut short anywhere.
        to[lane] = kept && !takeSixteen ? groupOutput_.get() + 2 * lane * count : nullptr;
        toSixteen[lane] = kept && takeSixteen ? groupSixteen_.get() + 2 * lane * count : nullptr;
    }
    const Point* y = nullptr;
#if VORTANE_X86_KERNELS
    if (vector_) {
        ReadLanesAvx2(from, a, s.inputPoints);
        y = FilterAvx2(*plan_, a, buffers_->b.get()) + first;
        if (takeSixteen) {
            WriteLanesSixteenAvx2(y, count, toSixteen);
        } else {
            WriteLanesAvx2(y, count, to);
        }
    }
#endif
    if (!y) {
        ReadLanesPlain(from, a, s.inputPoints);
        y = FilterPlain(*plan_, a, buffers_->b.get()) + first;
        if (takeSixteen) {
            WriteLanesSixteenPlain(y, count, toSixteen);
        } else {
            WriteLanesPlain(y, count, to);
        }
    }
    nextBlock_ += blocks;
    const int64_t made = static_cast<int64_t>(blocks) * count;
    // In the last group made can pass what is owed; only the difference is handed over.
    const int64_t handed = std::min(made, owed - framesOut_);
    framesOut_ += made;
    if (handed <= 0) return;
    if (takeSixteen) {
        (*takeSixteen)(groupSixteen_.get(), static_cast<size_t>(handed));
    } else {
        (*take)(groupOutput_.get(), static_cast<size_t>(handed));
    }
}

void FftResampler::Convert(const float* stereo, size_t frames, std::vector<float>& out) {
    Convert(stereo, frames,
            [&out](const float* p, size_t n) { out.insert(out.end(), p, p + 2 * n); });
}

void FftResampler::Finish(std::vector<float>& out) {
    Finish([&out](const float* p, size_t n) { out.insert(out.end(), p, p + 2 * n); });
}

void FftResampler::Convert(const float* stereo, size_t frames, const Take& take) {
    ConvertTo(stereo, frames, &take, nullptr);
}

void FftResampler::Convert(const float* stereo, size_t frames, const TakeSixteen& take) {
    ConvertTo(stereo, frames, nullptr, &take);
}

void FftResampler::Finish(const Take& take) {
    FinishTo(&take, nullptr);
}

void FftResampler::Finish(const TakeSixteen& take) {
    FinishTo(nullptr, &take);
}

void FftResampler::ConvertTo(const float* stereo, size_t frames, const Take* take,
                             const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    input_.insert(input_.end(), stereo, stereo + frames * 2);
    framesIn_ += static_cast<int64_t>(frames);
    const int64_t held = inputBase_ + static_cast<int64_t>(input_.size() / 2);
    bool ran = false;
    // The last lane's whole span must be held. At 10/7 the first group needs 7 * 3388 - 98 + 3584
    // = 27202 frames.
    while ((nextBlock_ + kLanes - 1) * s.hop - s.lead + s.inputPoints <= held) {
        RunGroup(kLanes, INT64_MAX, take, takeSixteen);
        ran = true;
    }
    if (ran) {
        // The next block still reads lead frames before its own start, so these stay queued.
        const int64_t keep = nextBlock_ * s.hop - s.lead;
        input_.erase(input_.begin(), input_.begin() + 2 * (keep - inputBase_));
        inputBase_ = keep;
    }
}

void FftResampler::FinishTo(const Take* take, const TakeSixteen* takeSixteen) {
    const Shape& s = plan_->shape;
    // Rounded up: 1000 frames at 10/7 owe 1429, which takes one block and 2486 frames of padding.
    // With no input there are no blocks and nothing is handed over.
    const int64_t owed = (framesIn_ * s.up + s.down - 1) / s.down;
    const int64_t perBlock = s.hop / s.down * s.up;
    const int64_t blocks = (owed + perBlock - 1) / perBlock;  // blocks in all
    // Silence after the input, up to the end of the last block's span.
    const int64_t end = (blocks - 1) * s.hop - s.lead + s.inputPoints;
    const int64_t held = inputBase_ + static_cast<int64_t>(input_.size() / 2);
    if (blocks > 0 && end > held) {
        input_.resize(input_.size() + 2 * static_cast<size_t>(end - held), 0.0f);
    }
    while (nextBlock_ < blocks) {
        RunGroup(static_cast<int>(std::min<int64_t>(kLanes, blocks - nextBlock_)), owed, take,
                 takeSixteen);
    }
    // The same state as the constructor leaves, so the next stream hears nothing of this one.
    inputBase_ = -s.lead;
    input_.assign(static_cast<size_t>(s.lead) * 2, 0.0f);
    nextBlock_ = framesIn_ = framesOut_ = 0;
}

}  // namespace host
