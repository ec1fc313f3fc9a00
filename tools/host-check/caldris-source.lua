ardour {
	["type"]    = "dsp",
	name        = "CALDRIS Check Source",
	category    = "Utility",
	license     = "MIT",
	author      = "Orvik DSP",
	description = [[Writes a burst of white noise (a different stream on each channel) or of a sine into every channel each time its Burst count changes, and silence otherwise; or, while the transport rolls, a sine held to the session's samples; for the host check.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return
	{
		{ ["type"] = "input", name = "Kind", min = 0, max = 2, default = 0, integer = true }, -- 0 noise, 1 sine, 2 sine held to the session's samples
		{ ["type"] = "input", name = "Frequency", min = 10, max = 20000, default = 1000, unit = "Hz" },
		{ ["type"] = "input", name = "Burst", min = 0, max = 100000, default = 0, integer = true },
		{ ["type"] = "input", name = "Seconds", min = 0.01, max = 4, default = 0.25, unit = "s" },
	}
end

local rate = 48000
local lastBurst = 0
local remaining = 0
local phase = 0

function dsp_init (r)
	rate = r
	math.randomseed (7)
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()

	-- A sine whose every sample follows from the session's position alone, whatever the cycles.
	if ctrl[1] > 1.5 then
		local position = Session:transport_rolling () and Session:transport_sample () or -1
		for c = 1, #outs do
			local a = outs[c]:array ()
			for s = 1, n_samples do
				a[s] = position >= 0 and 0.25 * math.sin (2 * math.pi * ctrl[2] * ((position + s - 1) % rate) / rate) or 0
			end
		end
		return
	end

	if ctrl[3] ~= lastBurst then
		lastBurst = ctrl[3]
		remaining = math.floor (ctrl[4] * rate)
		phase = 0
	end

	local count = math.min (remaining, n_samples)
	local step = 2 * math.pi * ctrl[2] / rate

	for c = 1, #outs do
		local a = outs[c]:array ()
		local p = phase
		for s = 1, count do
			if ctrl[1] < 0.5 then
				a[s] = 0.5 * (math.random () - 0.5)
			else
				a[s] = 0.25 * math.sin (p)
				p = p + step
			end
		end
		for s = count + 1, n_samples do
			a[s] = 0
		end
	end

	phase = (phase + count * step) % (2 * math.pi)
	remaining = remaining - count
end
