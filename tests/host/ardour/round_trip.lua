-- Drives one Ardour session with Mirravane on a stereo track after the test-signal generator.
-- MIRRAVANE_PHASE=create: builds the session, sets a float, a choice and a switch, exports, saves.
-- MIRRAVANE_PHASE=reload: opens the saved session, reads the settings back and exports again.
-- Results go to MIRRAVANE_RESULTS as "key<TAB>value" lines.
local format  = os.getenv ("MIRRAVANE_FORMAT")
local phase   = os.getenv ("MIRRAVANE_PHASE")
local dir     = os.getenv ("MIRRAVANE_SESSION_DIR")
local outDir  = os.getenv ("MIRRAVANE_EXPORT_DIR")
local results = io.open (os.getenv ("MIRRAVANE_RESULTS"), "a")
local length  = 192000 -- four seconds at 48 kHz

local function report (key, value)
	results:write (key, "\t", tostring (value), "\n")
	results:flush ()
end

-- The settings: plain values for the LV2's properties, normalised ones for the VST3's parameters.
local settings = {
	{ name = "Mix",           id = "mix",          plain = 50, normalised = 0.5 },
	{ name = "Mod",           id = "mod",          plain = 0,  normalised = 0 },
	{ name = "Mode",          id = "mode",         plain = 1,  normalised = 1 / 6 },
	{ name = "Predelay Sync", id = "predelaySync", plain = 1,  normalised = 1 },
}

-- Reads or writes one setting of the plug-in insert `proc`.
local function control (proc, setting)
	if format == "VST3" then
		local plugin = proc:to_insert ():plugin (0)
		for i = 0, plugin:parameter_count () - 1 do
			if plugin:parameter_label (i) == setting.name then
				return {
					get = function () return ARDOUR.LuaAPI.get_processor_param (proc, i, true) end,
					set = function () return ARDOUR.LuaAPI.set_processor_param (proc, i, setting.normalised) end,
					want = setting.normalised
				}
			end
		end
	else
		local automatable = proc:to_automatable ()
		for param in automatable:all_automatable_params ():iter () do
			local c = automatable:automation_control (param, false)
			if not c:isnil () and c:name () == "property-https://mirravane.audio/plugins/mirravane:" .. setting.id then
				return {
					get = function () return c:get_value () end,
					set = function () c:set_value (setting.plain, PBD.GroupControlDisposition.NoGroup); return true end,
					want = setting.plain
				}
			end
		end
	end
	return nil
end

local function export (s, name)
	local e = s:simple_export ()
	e:set_name (name)
	e:set_folder (outDir)
	e:set_range (0, length)
	report ("export-preset-" .. name, e:set_preset ("6a1f3e0c-6f5b-4f55-9c57-6d6972726176"))
	report ("export-" .. name, e:run_export ())
end

local function readBack (proc, prefix)
	for _, setting in ipairs (settings) do
		local c = control (proc, setting)
		if c then report (prefix .. "-" .. setting.id, c.get ()) end
	end
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if phase == "create" then
	local s = create_session (dir, "mirravane", 48000)
	local track = s:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

	local generator = ARDOUR.LuaAPI.new_luaproc (s, "Mirravane Test Signal")
	report ("generator-loaded", not generator:isnil ())
	track:add_processor_by_index (generator, 0, nil, true)

	local kind = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local proc = ARDOUR.LuaAPI.new_plugin (s, "Mirravane", kind, "")
	report ("plugin-loaded", not proc:isnil ())
	if proc:isnil () then
		results:close ()
		close_session ()
		quit ()
	end
	track:add_processor_by_index (proc, 1, nil, true)
	report ("name", proc:display_name ())

	local plugin = proc:to_insert ():plugin (0)
	report ("parameter-count", plugin:parameter_count ())
	for i = 0, plugin:parameter_count () - 1 do
		report ("parameter-" .. i, plugin:parameter_label (i))
	end

	for _, setting in ipairs (settings) do
		local c = control (proc, setting)
		report ("found-" .. setting.id, c ~= nil)
		if c then report ("set-" .. setting.id, c.set ()) end
	end
	ARDOUR.LuaAPI.usleep (200000)
	readBack (proc, "before")

	export (s, "before")
	report ("saved", s:save_state ("", false, false, false, false, false))
	close_session ()
else
	local s = load_session (dir, "mirravane")
	report ("session-loaded", s ~= nil)
	local proc = nil
	for route in s:get_routes ():iter () do
		if route:name () == "T" then proc = route:nth_plugin (1) end
	end
	report ("plugin-restored", proc ~= nil and not proc:isnil ())
	if proc ~= nil and not proc:isnil () then
		report ("name-after", proc:display_name ())
		ARDOUR.LuaAPI.usleep (200000)
		readBack (proc, "after")
		export (s, "after")
	end
	close_session ()
end

results:close ()
quit ()
