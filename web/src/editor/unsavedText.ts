// What the dialog shown on leaving or quitting says when the project is not on disk.

/**
 * The core's sentence when its kind says that it names the project;
 * otherwise one that names the project and its file, with the core's text
 * after it. Then what the dialog's buttons do.
 */
export function unsavedProjectText(error: string | null, kind: string | null, name: string, path: string): string {
  const what =
    error !== null && kind === 'project_file'
      ? error
      : `“${name.trim() || 'This project'}” could not be saved to “${path}”${error ? ` (${error})` : ''}.`;
  return `${what}\nRetry saves it again; Leave without saving loses the changes made since the last save.`;
}
