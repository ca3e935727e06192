/* The public header as a C host sees it: it compiles as C99 (with the
 * layout checks it carries), and layerblend_bind asks for burst.initialize
 * and every export name of the table, each once, storing what the lookup
 * answers under the readable name. */
#include <layerblend/layerblend.h>

#include <stdio.h>
#include <string.h>

static int asked[LAYERBLEND_ENTRY_COUNT + 1];
static char marker[LAYERBLEND_ENTRY_COUNT + 1];

/* Answers a distinct address per known name: marker + table index + 1,
 * marker for burst.initialize; null (and a failure) for anything else. */
static void* Lookup(void* context, const char* name)
{
    int i;
    (void)context;
    if (strcmp(name, "burst.initialize") == 0) {
        ++asked[LAYERBLEND_ENTRY_COUNT];
        return &marker[0];
    }
    for (i = 0; i < LAYERBLEND_ENTRY_COUNT; ++i)
        if (strcmp(name, layerblend_export_name(i)) == 0) {
            ++asked[i];
            return &marker[i + 1];
        }
    fprintf(stderr, "asked for an unknown name %s\n", name);
    return NULL;
}

int main(void)
{
    LayerblendApi api;
    int i, failures = 0;
    void* got;
    memset(&api, 0, sizeof api);
    if (layerblend_bind(&api, &Lookup, NULL) != 0) {
        fprintf(stderr, "binding reported missing entries\n");
        ++failures;
    }
    for (i = 0; i <= LAYERBLEND_ENTRY_COUNT; ++i)
        if (asked[i] != 1) {
            fprintf(stderr, "entry %d looked up %d times\n", i, asked[i]);
            ++failures;
        }
    memcpy(&got, &api.PixelBlends_Normal, sizeof got);
    if (got != &marker[LAYERBLEND_ENTRY_PixelBlends_Normal + 1]) {
        fprintf(stderr, "PixelBlends_Normal bound to the wrong name\n");
        ++failures;
    }
    memcpy(&got, &api.Compositing_CompositeLayers, sizeof got);
    if (got != &marker[LAYERBLEND_ENTRY_Compositing_CompositeLayers + 1]) {
        fprintf(stderr, "Compositing_CompositeLayers bound to the wrong name\n");
        ++failures;
    }
    if (strcmp(layerblend_export_name(LAYERBLEND_ENTRY_Compositing_CompositeLayers),
               "56406dcfe2a5d4dccb8e6dbafae98dd9") != 0 ||
        layerblend_export_name(LAYERBLEND_ENTRY_COUNT) != NULL || layerblend_export_name(-1) != NULL) {
        fprintf(stderr, "layerblend_export_name answers wrongly\n");
        ++failures;
    }
    if (LAYERBLEND_ENTRY_COUNT != 42 || LAYERBLEND_Divide != 18) {
        fprintf(stderr, "table sizes changed\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
