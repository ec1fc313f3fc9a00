-- What the two automation renders share: a session at 48 kHz on the dummy backend with the given
-- buffer, a stereo track playing the check's source into CALDRIS EQ and a measuring plug-in after
-- it, and the EQ's Output lane (index 22; its range -12 to +12 dB: 0.5 is 0 dB, 0 is -12 dB).
--   local track = dofile (HERE .. "ardour-automated-track.lua")
--   local source, eq, measurer, control, lane = track.open (DIR, NAME, BUFFER, MEASURER)
-- track.rollFromStart (SECONDS) plays the session from its start.
-- track.fail (WHY) prints "FAIL <why>", closes the session and ends the script.

local track = {}

function track.fail (why)
	print ("FAIL " .. why)
	close_session ()
	os.exit (1)
end

-- Plays the session from its start for SECONDS (the transport stopped there first).
function track.rollFromStart (seconds)
	ARDOUR.LuaAPI.usleep (50000)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

function track.open (dir, name, buffer, measurerName)
	AudioEngine:set_backend ("None (Dummy)", "", "")
	AudioEngine:set_buffer_size (buffer)
	if not create_session (dir, name, 48000) then track.fail ("no session created in " .. dir) end

	local route = Session:new_audio_track (2, 2, nil, 1, "Automated", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local source = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS Check Source", ARDOUR.PluginType.Lua, "")
	local eq = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS EQ", ARDOUR.PluginType.VST3, "")
	local measurer = ARDOUR.LuaAPI.new_plugin (Session, measurerName, ARDOUR.PluginType.Lua, "")
	for index, proc in ipairs ({ source, eq, measurer }) do
		if proc:isnil () then track.fail ("plug-in " .. index .. " missing") end
		if route:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then track.fail ("plug-in " .. index .. " not added") end
	end

	local control = eq:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, 22), false)
	return source, eq, measurer, control, control:alist ()
end

return track
