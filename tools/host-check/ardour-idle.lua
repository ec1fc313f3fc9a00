-- Ardour's headless Lua host holding idle instances of a VST3 plug-in: a new session at 48 kHz
-- (buffer 1024), one mono track with COUNT instances in a row, transport stopped, no editor. Prints
-- "READY" once they are in place and keeps the session open for SECONDS, for a caller to count the
-- process's wakeups meanwhile.
--   ardour-idle.lua DIR PLUGIN_NAME COUNT SECONDS

local dir, pluginName, count, seconds = arg[1], arg[2], tonumber (arg[3] or "8"), tonumber (arg[4] or "30")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_buffer_size (1024)
if not create_session (dir, "idle", 48000) then print ("FAIL no session created in " .. dir) os.exit (1) end

local track = Session:new_audio_track (1, 2, nil, 1, "Idle", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
for index = 1, count do
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pluginName, ARDOUR.PluginType.VST3, "")
	if proc:isnil () then print ("FAIL no VST3 plug-in named " .. pluginName) close_session () os.exit (1) end
	if track:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then print ("FAIL plug-in " .. index .. " not added") close_session () os.exit (1) end
end

print ("READY")
io.stdout:flush ()
for _ = 1, seconds * 10 do ARDOUR.LuaAPI.usleep (100000) end
close_session ()
print ("OK closed")
