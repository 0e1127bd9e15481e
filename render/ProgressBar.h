#pragma once

#include <iostream>
#include <string>

// One line of '#' on stderr, redrawn when the percentage changes; silent when stderr is not a terminal.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabledIn) : enabled (enabledIn) {}

    void update (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (! enabled || percent == lastPercent)
            return;
        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
                  << percent << "%" << std::flush;
    }

    void finish()
    {
        if (enabled && lastPercent >= 0)
            std::cerr << "\r" << std::string ((size_t) width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};
