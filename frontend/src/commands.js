// One function per command of the core, with the argument keys it reads.
import { invoke } from './bridge.js';

// Queue commands of one tool.
export const getSnapshot = (tool) => invoke('get_snapshot', { tool });
export const addPaths = (tool, paths) => invoke('add_paths', { tool, paths });
export const setSettings = (tool, settings) => invoke('set_settings', { tool, settings });
export const start = (tool) => invoke('start', { tool });
export const pause = (tool) => invoke('pause', { tool });
export const stop = (tool) => invoke('stop', { tool });
export const cancelJobs = (tool, ids) => invoke('cancel_jobs', { tool, ids });
export const retryJobs = (tool, ids) => invoke('retry_jobs', { tool, ids });
export const retryFailed = (tool) => invoke('retry_failed', { tool });
export const removeJobs = (tool, ids) => invoke('remove_jobs', { tool, ids });
export const prioritizeJobs = (tool, ids) => invoke('prioritize_jobs', { tool, ids });
export const clearJobs = (tool, statuses) => invoke('clear_jobs', { tool, statuses });
export const jobLog = (tool, id) => invoke('job_log', { tool, id });
export const isBusy = () => invoke('is_busy');

// Merge groups (always the merge engine).
export const mergeReorder = (groupId, inputs) => invoke('merge_reorder', { groupId, inputs });
export const mergeMove = (fromGroup, toGroup, paths) =>
  invoke('merge_move', { fromGroup, toGroup, paths });
export const mergeSetOutput = (groupId, path) => invoke('merge_set_output', { groupId, path });

// Pages.
export const pageCounts = (paths) => invoke('page_counts', { paths });
export const validateRanges = (ranges) => invoke('validate_ranges', { ranges });

// Files.
export const openPath = (path) => invoke('open_path', { path });
export const revealPath = (path) => invoke('reveal_path', { path });
export const saveRedactionReport = (tool, ids, path, when) =>
  invoke('save_redaction_report', { tool, ids, path, when });

// The app.
export const quitApp = () => invoke('quit_app');
export const restartApp = () => invoke('restart_app');

// The worker runtime and the OCR engine.
export const runtimeInfo = () => invoke('runtime_info');
export const runtimeSetupStatus = () => invoke('runtime_setup_status');
export const downloadRuntime = () => invoke('download_runtime');
export const importRuntime = (path) => invoke('import_runtime', { path });
export const cancelRuntimeDownload = () => invoke('cancel_runtime_download');

// The name model.
export const nameModelStatus = () => invoke('name_model_status');
export const downloadNameModel = () => invoke('download_name_model');
export const cancelNameModel = () => invoke('cancel_name_model');
export const removeNameModel = () => invoke('remove_name_model');

// Updates.
export const checkUpdate = () => invoke('check_update');
export const installUpdate = () => invoke('install_update');

// Usage data.
export const analyticsStatus = () => invoke('analytics_status');
export const setAnalytics = (enabled) => invoke('set_analytics', { enabled });

// Matters and restoring.
export const mattersList = () => invoke('matters_list');
export const matterCreate = (name) => invoke('matter_create', { name });
export const matterForget = (id) => invoke('matter_forget', { id });
export const restoreText = (text, matter) => invoke('restore_text', { text, matter });
export const restoreSave = (path, text) => invoke('restore_save', { path, text });
