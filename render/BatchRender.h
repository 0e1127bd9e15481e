#pragma once

#include "FileRender.h"
#include "RenderOptions.h"

// Renders every input of a batch on `jobs` threads. Each file gets a processor of its own, made and
// set up by `configure` on the calling (message) thread, so a file sounds the same in any batch and
// alone. Prints one line per file in input order once all are done (failures on stderr, by name)
// and returns 0, or 1 when any file failed.
int renderBatch (const RenderOptions&, const RenderSetup&, const std::function<void (MirravaneProcessor&)>& configure);
