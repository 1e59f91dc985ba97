// Values the page shares with the program's built-in configuration
// (config/app_config.hpp); a test keeps the two equal.

export const WEBSITE_URL = 'https://vornstudio.com';

/** The site's host name, as the About box shows it. */
export function websiteHost(url: string = WEBSITE_URL): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/** The address the backend mails its codes from. */
export const EMAIL_SENDER = 'no-reply@vornstudio.com';
