-- Ardour's headless Lua host with CALDRIS EQ on a stereo track at 48 kHz, the engine's buffer
-- BUFFER samples: a 1 kHz sine held to the session's samples through the plug-in, its Output
-- automated on a discrete lane (0 dB, and with STEPS=1 a step to -12 dB at sample 48165, 37 samples
-- into a cycle of 256 and of 1024, back to 0 dB at 49161, 9 samples into a cycle, and to -6 dB at
-- 50476, 300 samples into a cycle of 1024 and 44 into one of 256), and a recorder after it.
-- With LANE=ramp the lane is linear instead: 0 dB up to 48165, down to -12 dB at 50476 and up to
-- -3 dB at 51400 (200 samples into a cycle of 1024), so that each ramp starts inside a cycle and
-- spans several.
--   ardour-step-render.lua DIR BUFFER LANE   (LANE: 1 steps, 0 none, ramp)
-- Prints "SAMPLE <session sample> <value>" (a hex float; for a ramp a decimal one) for samples
-- 47616 to 51711, then "OK closed", or "FAIL <why>".

local track = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "ardour-automated-track.lua")
local fail = track.fail
local dir, buffer, steps, ramp = arg[1], tonumber (arg[2] or "1024"), arg[3] == "1", arg[3] == "ramp"
local from, count = 47616, 4096

-- Without the steps the lane still plays, so that the host sends the same stream of unchanged points.
local source, eq, recorder, control, lane = track.open (dir, "caldris-step-render", buffer, "CALDRIS Check Recorder")
lane:set_interpolation (ramp and Evoral.InterpolationStyle.Linear or Evoral.InterpolationStyle.Discrete)
lane:add (Temporal.timepos_t (0), 0.5, false, false)
if ramp then
	lane:add (Temporal.timepos_t (48165), 0.5, false, false)
	lane:add (Temporal.timepos_t (50476), 0.0, false, false)
	lane:add (Temporal.timepos_t (51400), 0.375, false, false)
elseif steps then
	lane:add (Temporal.timepos_t (48165), 0.0, false, false)
	lane:add (Temporal.timepos_t (49161), 0.5, false, false)
	lane:add (Temporal.timepos_t (50476), 0.25, false, false)
end
control:set_automation_state (ARDOUR.AutoState.Play)

ARDOUR.LuaAPI.set_processor_param (source, 0, 2)
ARDOUR.LuaAPI.set_processor_param (source, 1, 1000)
track.rollFromStart (2)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (100000)

local shared = recorder:to_insert ():plugin (0):to_luaproc ():shmem ():to_float (0):array ()
if shared[count + 1] ~= count then fail ("the recorder kept " .. shared[count + 1] .. " samples, not " .. count) end
for i = 1, count do
	print (string.format (ramp and "SAMPLE %d %.9e" or "SAMPLE %d %a", from + i - 1, shared[i]))
end

close_session ()
print ("OK closed")
