// ESLint for the page: the rules of hooks and complete dependency arrays, on TypeScript's parser.
import { createRequire } from 'node:module'
import Module from 'node:module'

// The page compiles with TypeScript 7, which has no JavaScript compiler API; the parser needs one,
// so its `require("typescript")` is answered by the 6.x release kept as `typescript-for-eslint`.
// (Its `tsc` does not shadow the page's: npm links bins in path order, `typescript` first.)
const require = createRequire(import.meta.url)
const parserTypescript = require.resolve('typescript-for-eslint')
const resolveFilename = Module._resolveFilename
Module._resolveFilename = function (request, ...rest) {
  return resolveFilename.call(this, request === 'typescript' ? parserTypescript : request, ...rest)
}

const { default: tseslint } = await import('typescript-eslint')
const { default: reactHooks } = await import('eslint-plugin-react-hooks')

export default [
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
]
