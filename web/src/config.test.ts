import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { WEBSITE_URL, websiteHost } from './config';

describe('page configuration', () => {
  it('the web-site address is the one compiled into the program', () => {
    const header = readFileSync(resolve(__dirname, '../../config/app_config.hpp'), 'utf8');
    const m = /kWebsiteUrl\s*=\s*"([^"]*)"/.exec(header);
    expect(m?.[1]).toBe(WEBSITE_URL);
    expect(websiteHost()).toBe(new URL(m![1]).host);
  });

  it('the style sheet loads nothing from outside the page', () => {
    const css = readFileSync(resolve(__dirname, 'styles.css'), 'utf8');
    expect(css).not.toMatch(/@import|url\(\s*['"]?(https?:)?\/\//i);
  });
});
