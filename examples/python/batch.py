"""Documents flattened on a Dask cluster, one task each, each PNG written by
its worker: on a local cluster of two worker processes, or on the cluster
whose scheduler file is given. A document that fails is reported and stops
none of the others.

    python3 examples/python/batch.py OUT_DIR [SCHEDULER_FILE]
"""
import os
import sys

from distributed import Client, LocalCluster

import layerblend.dask as lbd

examples = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
documents = [os.path.join(examples, "garden.ora"), os.path.join(examples, "missing.psd")]


def report(client, out):
    for result in lbd.flatten_files(documents, out, client):
        name = os.path.basename(result.path)
        print(f"{name} -> {result.output}" if result.ok else f"{name} failed: {result.error}")


if __name__ == "__main__":
    out = sys.argv[1]
    if len(sys.argv) > 2:
        with Client(scheduler_file=sys.argv[2]) as client:  # a cluster started elsewhere
            report(client, out)
    else:
        with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, Client(cluster) as client:
            report(client, out)
