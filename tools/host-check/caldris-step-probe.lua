ardour {
	["type"]    = "dsp",
	name        = "CALDRIS Check Step Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Orvik DSP",
	description = [[Passes audio through and, while the transport rolls, notes the session sample where a steady tone on channel 1 first falls: the start of the first 48-sample window (from sample 40000) whose peak is below 97 % of the peak between samples 20000 and 40000, for the host check.]]
}

-- Shared memory, 1-based: [1] the window's first sample (0 until it falls), [2] the reference peak,
-- [3] the samples of the last cycle.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local reference, windowPeak, windowLength, windowStart = 0, 0, 0, -1

function dsp_init (rate)
	self:shmem ():allocate (4)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_float (0):array ()

	for c = 1, #ins do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end

	if not Session:transport_rolling () then return end

	local position = Session:transport_sample ()
	shared[3] = n_samples
	local a = outs[1]:array ()

	for s = 1, n_samples do
		local at, v = position + s - 1, math.abs (a[s])
		if at >= 20000 and at < 40000 then
			if v > reference then reference = v end
		elseif at >= 40000 and shared[1] == 0 then
			if windowStart < 0 then windowStart = at end
			if v > windowPeak then windowPeak = v end
			windowLength = windowLength + 1
			if windowLength == 48 then
				if windowPeak < 0.97 * reference then
					shared[1] = windowStart
					shared[2] = reference
				end
				windowPeak, windowLength, windowStart = 0, 0, -1
			end
		end
	end
end
