-- Ardour's headless Lua host with CALDRIS EQ on a stereo track.
--   create DIR   a new session: noise through the plug-in into a probe, parameters set, saved
--   reopen DIR   the saved session loaded again, audio played, parameter values printed
-- Prints "VALUE <index> <normalised value>" lines, "OK <step>" for each step passed and
-- "FAIL <why>" when a step fails (the calling script stops then).

local mode, dir = arg[1], arg[2]
local name = "caldris-check"
-- LF Gain, LMF Freq, HF On, Output, Preamp, Mix: continuous, stepped and choice parameters.
local checked = { { 0, 0.75 }, { 5, 0.25 }, { 14, 0.0 }, { 22, 0.4 }, { 23, 1.0 }, { 30, 0.6 } }
local outputIndex = 22

local function fail (why)
	print ("FAIL " .. why)
	close_session ()
	os.exit (1)
end

local function probeOf (proc)
	return proc:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
end

-- Rolls for a while and returns the peak the probe saw and its count of non-finite samples.
local function play (probe, seconds)
	probe[1] = 0
	probe[2] = 0
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 50 do
		if Session:transport_rolling () then break end
		ARDOUR.LuaAPI.usleep (20000)
	end
	if not Session:transport_rolling () then fail ("the transport does not roll") end
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (100000)
	return probe[1], probe[2]
end

local function expectAudio (probe, what)
	local peak, bad = play (probe, 0.6)
	if bad > 0 then fail (what .. ": " .. bad .. " non-finite samples") end
	if peak < 0.01 then fail (what .. ": no audio came through the plug-in (peak " .. peak .. ")") end
	print ("OK " .. what .. " (peak " .. string.format ("%.3f", peak) .. ")")
	return peak
end

local function printValues (eq)
	for _, c in ipairs (checked) do
		print (string.format ("VALUE %d %.4f", c[1], ARDOUR.LuaAPI.get_processor_param (eq, c[1], true)))
	end
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "create" then
	if not create_session (dir, name, 48000) then fail ("no session created in " .. dir) end
	local tracks = Session:new_audio_track (2, 2, nil, 1, "CALDRIS", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	local noise = ARDOUR.LuaAPI.new_plugin (Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
	local eq = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS EQ", ARDOUR.PluginType.VST3, "")
	local probe = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS Check Probe", ARDOUR.PluginType.Lua, "")
	if noise:isnil () or probe:isnil () then fail ("Ardour's own plug-ins are missing") end
	if eq:isnil () then fail ("Ardour did not load the scanned VST3 module") end
	for index, proc in ipairs ({ noise, eq, probe }) do
		if track:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then fail ("plug-in " .. index .. " not added") end
	end
	print ("OK loaded")

	local shared = probeOf (probe)
	local loud = expectAudio (shared, "audio through the plug-in")

	-- The plug-in is really in the path: its output level turned down is heard.
	ARDOUR.LuaAPI.set_processor_param (eq, outputIndex, 0.0)
	local quiet = play (shared, 0.6)
	if quiet > loud * 0.7 then fail ("the output level did not change what came out (" .. quiet .. " against " .. loud .. ")") end
	print ("OK the output level is heard")

	for _, c in ipairs (checked) do
		ARDOUR.LuaAPI.set_processor_param (eq, c[1], c[2])
	end
	ARDOUR.LuaAPI.usleep (200000)
	printValues (eq)

	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("the session was not saved") end
	print ("OK saved")
elseif mode == "reopen" then
	if not load_session (dir, name) then fail ("the session did not load from " .. dir) end
	local track = Session:route_by_name ("CALDRIS")
	if track:isnil () then fail ("the track is missing") end
	local eq = track:nth_plugin (1)
	if eq:isnil () or not string.find (eq:display_name (), "CALDRIS EQ", 1, true) then fail ("the plug-in is missing") end
	print ("OK reloaded")
	printValues (eq)
	expectAudio (probeOf (track:nth_plugin (2)), "audio after reopening")
else
	fail ("usage: ardour-session.lua create|reopen DIR")
end

close_session ()
print ("OK closed")
