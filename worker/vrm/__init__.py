"""The worker's PDF tools. `vrm_worker.py` loads one tool module per request."""
