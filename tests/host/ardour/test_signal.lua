ardour {
	["type"]    = "dsp",
	name        = "Mirravane Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Mirravane",
	description = [[Noise bursts computed from the transport position, silence while the transport stands: the same samples in every export, so an export can be compared with an offline render of the same signal.]]
}

-- Must stay identical to the generator in ArdourSessionTest.cpp.
local function noise (n)
	local x = (n * 2654435761) & 0xffffffff
	x = x ~ (x >> 16)
	x = (x * 0x45d9f3b) & 0xffffffff
	x = x ~ (x >> 16)
	return 0.5 * (x / 4294967296.0 - 0.5)
end

-- A quarter second of noise at the start of each of the first two seconds (at 48 kHz).
local function signal (p, c)
	if p < 0 or p >= 96000 or (p % 48000) >= 12000 then return 0 end
	return noise (2 * p + c)
end

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local pos = Session:transport_sample ()
	for c = 1, 2 do
		local a = {}
		for i = 1, n_samples do
			a[i] = rolling and signal (pos + i - 1, c - 1) or 0
		end
		outs[c]:set_table (a, n_samples)
	end
end
