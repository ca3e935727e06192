"""One document flattened in bands of rows on a Dask cluster, each band by
a worker, the pieces of the PNG joined into OUT.png here: the file
`layerblend flatten` writes. On a local cluster of two worker processes,
or on the cluster whose scheduler file is given.

    python3 examples/python/bands.py DOCUMENT OUT.png [SCHEDULER_FILE]
"""
import sys

from distributed import Client, LocalCluster

import layerblend as lb
import layerblend.dask as lbd


def flatten(client, document, out):
    try:
        lbd.flatten_bands(document, out, client)
    except (lb.DocumentError, OSError) as e:
        sys.exit(f"bands.py: {e}")
    print(f"{document} -> {out}, in bands on {len(client.nthreads())} workers")


if __name__ == "__main__":
    document, out = sys.argv[1:3]
    if len(sys.argv) > 3:
        with Client(scheduler_file=sys.argv[3]) as client:  # a cluster started elsewhere
            flatten(client, document, out)
    else:
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, Client(cluster) as client:
            flatten(client, document, out)
