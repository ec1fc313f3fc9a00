-- Ardour's headless Lua host with CALDRIS EQ on three tracks: stereo, mono (one input, the plug-in
-- given one input and two outputs) and mono with strict I/O. On each track a source writes bursts
-- of noise or of a sine, and a probe before and one after the plug-in sum the energy per channel.
--   create DIR RATE   a new session at RATE: levels compared at defaults and with LF Gain 0.75,
--                     parameters set, saved
--   reopen DIR RATE   the saved session loaded again: parameter values printed, audio comes through
-- Prints "LEVEL <track> <what> ch<n> <dB>", "VALUE <track> <index> <normalised value>", "OK <step>"
-- for each step passed and "FAIL <why>" when a step fails (the calling script stops then).

local mode, dir, rate = arg[1], arg[2], tonumber (arg[3] or "48000")
local name = "caldris-check"
local trackKinds = { { "Stereo", 2, false }, { "Mono", 1, false }, { "MonoStrict", 1, true } }
-- LF Gain, LMF Freq, HF On, Output, Preamp, Mix: continuous, stepped and choice parameters.
local checked = { { 0, 0.75 }, { 5, 0.25 }, { 14, 0.0 }, { 22, 0.4 }, { 23, 1.0 }, { 30, 0.6 } }
local lfGainIndex = 0
-- The source's controls, by index.
local kindControl, frequencyControl, burstControl, secondsControl = 0, 1, 2, 3
local noise, sine = 0, 1

local function fail (why)
	print ("FAIL " .. why)
	close_session ()
	os.exit (1)
end

local function shared (proc)
	return proc:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
end

local function roll ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 50 do
		if Session:transport_rolling () then return end
		ARDOUR.LuaAPI.usleep (20000)
	end
	fail ("the transport does not roll")
end

local function stop ()
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (100000)
end

-- One burst on every track at once. The probes are reset while the sources are silent, then each
-- sums a whole burst with the plug-in's tail: before and after the plug-in see the same samples.
local bursts = 0
local function burst (rigs, kind, frequency, seconds)
	for _, rig in ipairs (rigs) do
		shared (rig.pre)[1] = 1
		shared (rig.post)[1] = 1
	end
	for _ = 1, 100 do
		local pending = false
		for _, rig in ipairs (rigs) do
			if shared (rig.pre)[1] ~= 0 or shared (rig.post)[1] ~= 0 then pending = true end
		end
		if not pending then break end
		ARDOUR.LuaAPI.usleep (10000)
	end
	bursts = bursts + 1
	for _, rig in ipairs (rigs) do
		ARDOUR.LuaAPI.set_processor_param (rig.source, kindControl, kind)
		ARDOUR.LuaAPI.set_processor_param (rig.source, frequencyControl, frequency)
		ARDOUR.LuaAPI.set_processor_param (rig.source, secondsControl, seconds)
		ARDOUR.LuaAPI.set_processor_param (rig.source, burstControl, bursts)
	end
	ARDOUR.LuaAPI.usleep (math.floor ((seconds + 0.2) * 1000000))
end

-- Every channel after the plug-in against the channel before it that feeds it (a mono input
-- feeds both sides of a stereo output): its level in dB, and silence or non-finite samples fail.
local function compare (rigs, what, seconds, expectedDb, tolerance)
	for _, rig in ipairs (rigs) do
		local pre, post = shared (rig.pre), shared (rig.post)
		if pre[2] + post[2] > 0 then fail (rig.name .. ", " .. what .. ": non-finite samples") end
		local inputs, outputs = math.floor (pre[4]), math.floor (post[4])
		if inputs < 1 or outputs < 1 then fail (rig.name .. ": the probes saw no channels") end
		for c = 1, math.min (outputs, 4) do
			local input, output = pre[4 + math.min (c, inputs)], post[4 + c]
			if input <= 0 then fail (rig.name .. ", " .. what .. ": no input on channel " .. c) end
			local rms = math.sqrt (output / (seconds * rate))
			if rms < 0.005 then
				fail (string.format ("%s, %s: silence after the plug-in on channel %d (RMS %.6f)", rig.name, what, c, rms))
			end
			local db = 10 * math.log (output / input, 10)
			print (string.format ("LEVEL %s %s ch%d %+.3f dB", rig.name, what, c, db))
			if math.abs (db - expectedDb) > tolerance then
				fail (string.format ("%s, %s, channel %d: %+.3f dB, expected %+.2f dB within %.2f dB",
				                     rig.name, what, c, db, expectedDb, tolerance))
			end
		end
	end
	print ("OK " .. what)
end

local function printValues (rigs)
	for _, rig in ipairs (rigs) do
		for _, c in ipairs (checked) do
			print (string.format ("VALUE %s %d %.4f", rig.name, c[1], ARDOUR.LuaAPI.get_processor_param (rig.eq, c[1], true)))
		end
	end
end

local function newLuaPlugin (pluginName)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.Lua, "")
	if proc:isnil () then fail ("the check's own plug-in " .. pluginName .. " is missing") end
	return proc
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "create" then
	if not create_session (dir, name, rate) then fail ("no session created in " .. dir) end
	if Session:nominal_sample_rate () ~= rate then fail ("the session runs at " .. Session:nominal_sample_rate () .. " Hz") end

	local rigs = {}
	for _, kind in ipairs (trackKinds) do
		local tracks = Session:new_audio_track (kind[2], 2, nil, 1, kind[1], ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		local track = tracks:front ()
		if kind[3] then track:set_strict_io (true) end
		local rig = { name = kind[1] }
		rig.source = newLuaPlugin ("CALDRIS Check Source")
		rig.pre = newLuaPlugin ("CALDRIS Check Probe")
		rig.eq = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS EQ", ARDOUR.PluginType.VST3, "")
		rig.post = newLuaPlugin ("CALDRIS Check Probe")
		if rig.eq:isnil () then fail ("Ardour did not load the scanned VST3 module") end
		for index, proc in ipairs ({ rig.source, rig.pre, rig.eq, rig.post }) do
			if track:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then fail (kind[1] .. ": plug-in " .. index .. " not added") end
		end
		table.insert (rigs, rig)
	end
	print ("OK loaded at " .. rate .. " Hz")

	roll ()
	burst (rigs, noise, 1000, 0.25)
	compare (rigs, "defaults,noise", 0.25, 0.0, 0.05)

	for _, rig in ipairs (rigs) do
		ARDOUR.LuaAPI.set_processor_param (rig.eq, lfGainIndex, 0.75)
	end
	ARDOUR.LuaAPI.usleep (300000)
	burst (rigs, sine, 100, 0.3)
	compare (rigs, "LF-Gain-0.75,100Hz", 0.3, 3.3, 0.2)
	burst (rigs, sine, 1000, 0.2)
	compare (rigs, "LF-Gain-0.75,1kHz", 0.2, 0.0, 0.1)
	stop ()

	for _, rig in ipairs (rigs) do
		for _, c in ipairs (checked) do
			ARDOUR.LuaAPI.set_processor_param (rig.eq, c[1], c[2])
		end
	end
	ARDOUR.LuaAPI.usleep (200000)
	printValues (rigs)

	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("the session was not saved") end
	print ("OK saved")
elseif mode == "reopen" then
	if not load_session (dir, name) then fail ("the session did not load from " .. dir) end
	local rigs = {}
	for _, kind in ipairs (trackKinds) do
		local track = Session:route_by_name (kind[1])
		if track:isnil () then fail ("the track " .. kind[1] .. " is missing") end
		local rig = { name = kind[1], source = track:nth_plugin (0), pre = track:nth_plugin (1), eq = track:nth_plugin (2), post = track:nth_plugin (3) }
		if rig.eq:isnil () or not string.find (rig.eq:display_name (), "CALDRIS EQ", 1, true) then fail (kind[1] .. ": the plug-in is missing") end
		table.insert (rigs, rig)
	end
	print ("OK reloaded")
	printValues (rigs)

	-- The values set make the output quieter and coloured: only silence fails here.
	roll ()
	burst (rigs, noise, 1000, 0.25)
	compare (rigs, "after-reopening", 0.25, 0.0, 1000)
	stop ()
else
	fail ("usage: ardour-session.lua create|reopen DIR RATE")
end

close_session ()
print ("OK closed")
