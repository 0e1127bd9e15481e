/*
 * Renders a batch of files concurrently on a fixed pool of slots, each running one file on its own
 * thread. The calling thread polls every 20 ms: it joins finished threads, destroys their
 * processors, starts the next input in any free slot and sums per-file progress into one bar.
 * Outcomes land in a vector indexed by input position, so the report printed afterwards follows
 * input order whatever order files finish in.
 */
#include "BatchRender.h"

#include "ProgressBar.h"

#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>
#include <unistd.h>

namespace
{
// One worker. The processor is non-null while a file is in flight; done and fraction are written
// by the worker thread and read by the polling loop.
struct Slot
{
    std::unique_ptr<MirravaneProcessor> processor;
    std::thread thread;
    std::atomic<bool> done { false };
    std::atomic<double> fraction { 0.0 };
    size_t file = 0;
};
} // namespace

int renderBatch (const RenderOptions& options, const RenderSetup& setup, const std::function<void (MirravaneProcessor&)>& configure)
{
    if (! options.outDir.isDirectory() && ! options.outDir.createDirectory())
    {
        std::cerr << "mirravane-render: cannot create the folder " << options.outDir.getFullPathName() << std::endl;
        return 1;
    }

    const auto& inputs = options.inputs;
    // The requested job count, or the CPU count when none is given, clamped to 1 through the
    // number of inputs; e.g. 8 CPUs and 3 inputs give 3 slots.
    const auto jobs = (size_t) juce::jlimit (1, (int) inputs.size(), options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<FileOutcome> outcomes (inputs.size());
    std::vector<Slot> slots (jobs);
    size_t next = 0, finished = 0;
    ProgressBar bar (isatty (STDERR_FILENO) != 0);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (finished < inputs.size())
    {
        double running = 0.0;
        for (auto& slot : slots)
        {
            if (slot.processor != nullptr && slot.done.load())
            {
                slot.thread.join();
                slot.processor.reset(); // made on this thread, so ended on it too
                ++finished;
            }

            if (slot.processor == nullptr && next < inputs.size())
            {
                slot.file = next++;
                slot.done = false;
                slot.fraction = 0.0;
                slot.processor = std::make_unique<MirravaneProcessor>();
                configure (*slot.processor);
                // The thread holds a reference to its slot, which stays valid because the slots
                // vector is never resized; each thread writes only its own entry of outcomes.
                slot.thread = std::thread ([&slot, &setup, &options, &outcomes]
                {
                    const auto& input = options.inputs[slot.file];
                    outcomes[slot.file] = renderFile (*slot.processor, setup, input, batchOutputFor (options.outDir, input),
                                                      [&slot] (double f) { slot.fraction = f; });
                    slot.done = true;
                });
            }

            if (slot.processor != nullptr)
                running += slot.fraction.load();
        }

        // Running files count by their fraction, so two done and one halfway out of four shows (2
        // + 0.5) / 4 = 62%.
        bar.update (((double) finished + running) / (double) inputs.size());
        if (finished < inputs.size())
            juce::Thread::sleep (20);
    }
    bar.finish();

    int failed = 0;
    for (const auto& outcome : outcomes)
    {
        if (outcome.ok)
        {
            std::cout << outcome.message << '\n';
        }
        else
        {
            // stdout is flushed before each error so that, on one terminal, failures appear in
            // input order among the successes.
            std::cout << std::flush;
            std::cerr << "mirravane-render: " << outcome.message << std::endl;
            ++failed;
        }
    }
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    std::cout << "rendered " << (inputs.size() - (size_t) failed) << " of " << inputs.size() << " files into "
              << options.outDir.getFullPathName() << " in " << juce::String (elapsed, 2) << " s with " << jobs << " job"
              << (jobs == 1 ? "" : "s") << (failed > 0 ? ", " + juce::String (failed) + " failed" : juce::String()) << std::endl;
    return failed > 0 ? 1 : 0;
}
