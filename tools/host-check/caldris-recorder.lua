ardour {
	["type"]    = "dsp",
	name        = "CALDRIS Check Recorder",
	category    = "Utility",
	license     = "MIT",
	author      = "Orvik DSP",
	description = [[Passes audio through and, while the transport rolls, keeps channel 1's samples from session sample 47616 to 51711 in its shared memory, for the host check.]]
}

-- Shared memory, 1-based: [1..4096] the samples, [4097] how many were kept.

local from, count = 47616, 4096

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (count + 1)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #ins do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end

	if not Session:transport_rolling () then return end

	local shared = self:shmem ():to_float (0):array ()
	local position = Session:transport_sample ()
	local a = outs[1]:array ()

	for s = 1, n_samples do
		local i = position + s - 1 - from
		if i >= 0 and i < count then
			shared[i + 1] = a[s]
			shared[count + 1] = shared[count + 1] + 1
		end
	end
end
