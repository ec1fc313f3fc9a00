ardour {
	["type"]    = "dsp",
	name        = "CALDRIS Check Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Orvik DSP",
	description = [[Passes audio through and sums, per channel, the energy of what passes (from the last reset), with the largest absolute sample and the count of non-finite ones, for the host check.]]
}

-- Shared memory, 1-based: [1] reset request (the session writes 1, the probe clears it),
-- [2] non-finite samples, [3] peak, [4] channels seen, [5..8] energy of channels 1..4.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local energy = { 0, 0, 0, 0 }

function dsp_init (rate)
	self:shmem ():allocate (8)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_float (0):array ()

	if shared[1] ~= 0 then
		energy = { 0, 0, 0, 0 }
		shared[2] = 0
		shared[3] = 0
		shared[1] = 0
	end

	shared[4] = #ins

	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		local a = outs[c]:array ()
		local sum = 0
		for s = 1, n_samples do
			local v = a[s]
			if v ~= v or v == math.huge or v == -math.huge then
				shared[2] = shared[2] + 1
			else
				sum = sum + v * v
				if math.abs (v) > shared[3] then shared[3] = math.abs (v) end
			end
		end
		if c <= 4 then
			energy[c] = energy[c] + sum
			shared[4 + c] = energy[c]
		end
	end
end
