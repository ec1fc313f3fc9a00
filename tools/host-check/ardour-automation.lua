-- Ardour's headless Lua host with CALDRIS EQ on a stereo track at 48 kHz, the engine's buffer
-- BUFFER samples: a 1 kHz tone through the plug-in, its Output automated as a step from 0 dB to
-- -12 dB at sample 48000 (a discrete lane), and a probe after it that notes where the tone falls.
--   ardour-automation.lua DIR BUFFER
-- Prints "STEP <buffer> <sample>" (the first 48-sample window after the fall, counted from
-- sample 40000) and "OK closed", or "FAIL <why>".

local dir, buffer = arg[1], tonumber (arg[2] or "1024")
local outputIndex, stepSample = 22, 48000

local function fail (why)
	print ("FAIL " .. why)
	close_session ()
	os.exit (1)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_buffer_size (buffer)
if not create_session (dir, "caldris-automation", 48000) then fail ("no session created in " .. dir) end

local track = Session:new_audio_track (2, 2, nil, 1, "Automated", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local source = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS Check Source", ARDOUR.PluginType.Lua, "")
local eq = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS EQ", ARDOUR.PluginType.VST3, "")
local probe = ARDOUR.LuaAPI.new_plugin (Session, "CALDRIS Check Step Probe", ARDOUR.PluginType.Lua, "")
for index, proc in ipairs ({ source, eq, probe }) do
	if proc:isnil () then fail ("plug-in " .. index .. " missing") end
	if track:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then fail ("plug-in " .. index .. " not added") end
end

-- Output's range is -12 to +12 dB: 0.5 is 0 dB, 0 is -12 dB.
local control = eq:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, outputIndex), false)
local lane = control:alist ()
lane:set_interpolation (Evoral.InterpolationStyle.Discrete)
lane:add (Temporal.timepos_t (0), 0.5, false, false)
lane:add (Temporal.timepos_t (stepSample), 0.0, false, false)
control:set_automation_state (ARDOUR.AutoState.Play)

-- A 4 s tone from now, which covers the first 3.5 s of the roll.
ARDOUR.LuaAPI.set_processor_param (source, 0, 1)
ARDOUR.LuaAPI.set_processor_param (source, 1, 1000)
ARDOUR.LuaAPI.set_processor_param (source, 3, 4)
ARDOUR.LuaAPI.set_processor_param (source, 2, 1)
ARDOUR.LuaAPI.usleep (50000)
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (2500000)

local shared = probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
if shared[3] ~= buffer then fail ("the engine ran cycles of " .. shared[3] .. " samples, not " .. buffer) end
if shared[1] == 0 then fail ("the tone never fell") end
print (string.format ("STEP %d %d", buffer, math.floor (shared[1])))

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)
close_session ()
print ("OK closed")
