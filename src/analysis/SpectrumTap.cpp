/*
 * Writes the producer's frames interleaved, two floats each, into the slots the queue grants;
 * frames beyond its free space are dropped.
 */
#include "analysis/SpectrumTap.h"

SpectrumTap::SpectrumTap() : frames ((size_t) capacity * 2, 0.0f) {}

void SpectrumTap::push (const float* first, const float* second, int numFrames) noexcept
{
    const auto toWrite = std::min (numFrames, fifo.getFreeSpace());
    if (toWrite <= 0)
        return;

    const auto scope = fifo.write (toWrite);
    auto copyRegion = [&] (int start, int size, int offset)
    {
        for (int i = 0; i < size; ++i)
        {
            frames[(size_t) (start + i) * 2]     = first[offset + i];
            frames[(size_t) (start + i) * 2 + 1] = second[offset + i];
        }
    };
    copyRegion (scope.startIndex1, scope.blockSize1, 0);
    // A wrapped write resumes the source where the first block stopped.
    copyRegion (scope.startIndex2, scope.blockSize2, scope.blockSize1);
}
