-- A first run in a fresh home: Ardour lists the VST3 bundle as not yet scanned, so that its
-- scanner can index it afterwards.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("MIRRAVANE_SESSION_DIR") .. "-warmup", "warmup", 48000)
close_session ()
quit ()
