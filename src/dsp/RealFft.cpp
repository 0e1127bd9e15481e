#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>

RealFft::RealFft (int order)
    : size (1 << order), half (size / 2), halfFft (order - 1),
      twiddles ((size_t) half + 1), in ((size_t) half), out ((size_t) half)
{
    for (int k = 0; k <= half; ++k)
    {
        const auto angle = -juce::MathConstants<double>::twoPi * k / size;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void RealFft::magnitudes (float* data) noexcept
{
    for (int n = 0; n < half; ++n)
        in[(size_t) n] = { data[2 * n], data[2 * n + 1] };

    halfFft.perform (in.data(), out.data(), false);

    for (int k = 0; k <= half; ++k)
    {
        const auto zk = out[(size_t) (k % half)];
        const auto zc = std::conj (out[(size_t) ((half - k) % half)]);
        const auto even = 0.5f * (zk + zc);
        const auto odd = Complex (0.0f, -0.5f) * (zk - zc);
        const auto bin = even + twiddles[(size_t) k] * odd;
        data[k] = std::sqrt (bin.real() * bin.real() + bin.imag() * bin.imag()); // no overflow to guard against here
    }

    std::fill (data + half + 1, data + 2 * size, 0.0f);
}

void RealFft::inverse (float* data) noexcept
{
    auto bin = [data, this] (int k)
    {
        // DC and Nyquist are real in a real signal.
        return (k == 0 || k == half) ? Complex (data[2 * k], 0.0f) : Complex (data[2 * k], data[2 * k + 1]);
    };

    for (int k = 0; k < half; ++k)
    {
        const auto xk = bin (k);
        const auto xc = std::conj (bin (half - k));
        const auto even = 0.5f * (xk + xc);
        const auto odd = 0.5f * (xk - xc) * std::conj (twiddles[(size_t) k]);
        in[(size_t) k] = even + Complex (0.0f, 1.0f) * odd;
    }

    halfFft.perform (in.data(), out.data(), true);

    for (int n = 0; n < half; ++n)
    {
        data[2 * n] = out[(size_t) n].real();
        data[2 * n + 1] = out[(size_t) n].imag();
    }
}
