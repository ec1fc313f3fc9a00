ardour {
	["type"]    = "dsp",
	name        = "CALDRIS Check Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Orvik DSP",
	description = [[Passes audio through and keeps the largest absolute sample and the count of non-finite ones, for the host check.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (2)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_float (0):array ()
	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		local a = outs[c]:array ()
		for s = 1, n_samples do
			local v = a[s]
			if v ~= v or v == math.huge or v == -math.huge then
				shared[2] = shared[2] + 1
			elseif math.abs (v) > shared[1] then
				shared[1] = math.abs (v)
			end
		end
	end
end
