-- Ardour's headless Lua host with CALDRIS EQ on a stereo track at 48 kHz, the engine's buffer
-- BUFFER samples: a 1 kHz tone through the plug-in, its Output automated as a step from 0 dB to
-- -12 dB at sample 48000 (a discrete lane), and a probe after it that notes where the tone falls.
--   ardour-automation.lua DIR BUFFER
-- Prints "STEP <buffer> <sample>" (the first 48-sample window after the fall, counted from
-- sample 40000) and "OK closed", or "FAIL <why>".

local track = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "ardour-automated-track.lua")
local fail = track.fail
local dir, buffer = arg[1], tonumber (arg[2] or "1024")
local stepSample = 48000

local source, eq, probe, control, lane = track.open (dir, "caldris-automation", buffer, "CALDRIS Check Step Probe")
lane:set_interpolation (Evoral.InterpolationStyle.Discrete)
lane:add (Temporal.timepos_t (0), 0.5, false, false)
lane:add (Temporal.timepos_t (stepSample), 0.0, false, false)
control:set_automation_state (ARDOUR.AutoState.Play)

-- A 4 s tone from now, which covers the first 3.5 s of the roll.
ARDOUR.LuaAPI.set_processor_param (source, 0, 1)
ARDOUR.LuaAPI.set_processor_param (source, 1, 1000)
ARDOUR.LuaAPI.set_processor_param (source, 3, 4)
ARDOUR.LuaAPI.set_processor_param (source, 2, 1)
track.rollFromStart (2.5)

local shared = probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
if shared[3] ~= buffer then fail ("the engine ran cycles of " .. shared[3] .. " samples, not " .. buffer) end
if shared[1] == 0 then fail ("the tone never fell") end
print (string.format ("STEP %d %d", buffer, math.floor (shared[1])))

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)
close_session ()
print ("OK closed")
