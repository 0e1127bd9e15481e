/* Plays the same test signal as vst3-render into a JACK client's two inputs and records its two
 * outputs, sample-aligned: player and recorder are separate clients, so the graph runs player,
 * plug-in host, recorder in one cycle and the recording starts on the very cycle the signal does.
 * Usage: jack-feed CLIENT OUTPUT.f32  (CLIENT: the host's JACK name, e.g. jalv's -n)
 *        jack-feed --wait  (returns once the server answers) */
#include <jack/jack.h>

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define LENGTH (4 * 48000)

static jack_client_t *player, *recorder;
static jack_port_t *out[2], *in[2];
static volatile int armed; /* set once every connection is made */
static volatile int64_t played, recorded;
static float recording[2 * LENGTH];
static uint32_t state = 12345u;

static float test_signal(int64_t n, int channel)
{
    if (n == 0)
        return channel == 0 ? 0.9f : 0.6f;
    if (n >= 4800 && n < 14400) {
        /* one draw per frame, used by the left channel first, as vst3-render does per channel */
        state = state * 1664525u + 1013904223u;
        float noise = (float)((state >> 8) & 0xffff) / 32768.0f - 1.0f;
        return 0.5f * noise * expf(-(float)(n - 4800) / 3000.0f);
    }
    return 0.0f;
}

static int play(jack_nframes_t frames, void *arg)
{
    float *l = jack_port_get_buffer(out[0], frames), *r = jack_port_get_buffer(out[1], frames);
    (void)arg;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        int64_t n = played + i;
        int go = armed && n < LENGTH;
        l[i] = go ? test_signal(n, 0) : 0.0f;
        r[i] = go ? test_signal(n, 1) : 0.0f;
    }
    if (armed)
        played += frames;
    return 0;
}

static int record(jack_nframes_t frames, void *arg)
{
    float *l = jack_port_get_buffer(in[0], frames), *r = jack_port_get_buffer(in[1], frames);
    (void)arg;
    if (!armed || played == 0)
        return 0;
    for (jack_nframes_t i = 0; i < frames && recorded < LENGTH; ++i, ++recorded) {
        recording[2 * recorded] = l[i];
        recording[2 * recorded + 1] = r[i];
    }
    return 0;
}

/* A host registers its ports before it activates, and JACK connects only active clients' ports. */
static void connect_or_die(const char *from, const char *to)
{
    int status = -1;
    for (int tries = 0; tries < 300 && (status = jack_connect(player, from, to)) != 0 && status != EEXIST; ++tries)
        usleep(100000);
    if (status != 0 && status != EEXIST) {
        fprintf(stderr, "jack-feed: cannot connect %s to %s\n", from, to);
        exit(1);
    }
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--wait") == 0) {
        for (int tries = 0; tries < 100; ++tries, usleep(100000))
            if ((player = jack_client_open("feed-wait", JackNoStartServer, NULL))) {
                jack_client_close(player);
                return 0;
            }
        fprintf(stderr, "jack-feed: no JACK server\n");
        return 1;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: jack-feed CLIENT OUTPUT.f32\n");
        return 2;
    }
    /* The server may still be starting. */
    for (int tries = 0; tries < 100 && !player; ++tries)
        if (!(player = jack_client_open("feed-play", JackNoStartServer, NULL)))
            usleep(100000);
    recorder = player ? jack_client_open("feed-record", JackNoStartServer, NULL) : NULL;
    if (!player || !recorder) {
        fprintf(stderr, "jack-feed: no JACK server\n");
        return 1;
    }
    out[0] = jack_port_register(player, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out[1] = jack_port_register(player, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    in[0] = jack_port_register(recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in[1] = jack_port_register(recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(player, play, NULL);
    jack_set_process_callback(recorder, record, NULL);
    if (jack_activate(player) || jack_activate(recorder)) {
        fprintf(stderr, "jack-feed: cannot activate\n");
        return 1;
    }

    /* The host's audio ports, in the order it registered them: the first two inputs are the main bus. */
    char pattern[256];
    snprintf(pattern, sizeof pattern, "^%s:", argv[1]);
    const char **ins = NULL, **outs = NULL;
    for (int tries = 0; tries < 600; ++tries) {
        ins = jack_get_ports(player, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        outs = jack_get_ports(player, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        int ni = 0, no = 0;
        while (ins && ins[ni]) ++ni;
        while (outs && outs[no]) ++no;
        if (ni >= 2 && no >= 2)
            break;
        if (ins) jack_free(ins);
        if (outs) jack_free(outs);
        ins = outs = NULL;
        usleep(100000);
    }
    if (!ins || !outs) {
        fprintf(stderr, "jack-feed: %s has no stereo audio ports\n", argv[1]);
        return 1;
    }
    connect_or_die(jack_port_name(out[0]), ins[0]);
    connect_or_die(jack_port_name(out[1]), ins[1]);
    connect_or_die(outs[0], jack_port_name(in[0]));
    connect_or_die(outs[1], jack_port_name(in[1]));
    /* Let the new graph and the host's parameter changes settle before the signal starts. */
    usleep(1000000);
    armed = 1;
    while (recorded < LENGTH)
        usleep(20000);
    jack_client_close(player);
    jack_client_close(recorder);

    FILE *f = fopen(argv[2], "wb");
    if (!f || fwrite(recording, sizeof(float), 2 * LENGTH, f) != 2 * LENGTH || fclose(f) != 0) {
        fprintf(stderr, "jack-feed: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("jack-feed: %d frames\n", LENGTH);
    return 0;
}
